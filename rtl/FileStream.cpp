#include "rtl/FileStream.h"

#include "rtl/SysUtils.h"

#include <algorithm>

TFileStream::TFileStream(const std::wstring& fileName, TFileMode mode) : fileName_(fileName)
{
    if (mode == fmCreate) {
        file_.reset(CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_)
            throw EFCreateError(L"Cannot create file \"" + fileName + L"\". " + SysErrorMessage(GetLastError()));
    } else {
        file_.reset(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_)
            throw EFOpenError(L"Cannot open file \"" + fileName + L"\". " + SysErrorMessage(GetLastError()));
    }
}

void TFileStream::WriteBuffer(const void* data, size_t size)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file_.get(), next, piece, &written, nullptr) || written == 0)
            throw EWriteError(L"Stream write error: \"" + fileName_ + L"\". " + SysErrorMessage(GetLastError()));
        next += written;
        size -= written;
    }
}

size_t TFileStream::Read(void* data, size_t size)
{
    DWORD read = 0;
    if (!ReadFile(file_.get(), data, static_cast<DWORD>(std::min<size_t>(size, 1u << 20)), &read, nullptr))
        throw EReadError(L"Stream read error: \"" + fileName_ + L"\". " + SysErrorMessage(GetLastError()));
    return read;
}
