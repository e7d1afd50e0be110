#include "rtl/Registry.h"

#include "rtl/Exception.h"

#include <vector>

namespace {

// A stored path is short; anything larger than this is not ours to load.
constexpr DWORD kMaxValueBytes = 64 * 1024;

}  // namespace

TRegistry::TRegistry(REGSAM access) : access_(access) {}

void TRegistry::SetRootKey(HKEY rootKey)
{
    CloseKey();
    rootKey_ = rootKey;
}

bool TRegistry::OpenKey(const std::wstring& key, bool canCreate)
{
    HKEY opened = nullptr;
    LSTATUS status;
    if (canCreate)
        status = RegCreateKeyExW(rootKey_, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access_, nullptr,
                                 &opened, nullptr);
    else
        status = RegOpenKeyExW(rootKey_, key.c_str(), 0, access_, &opened);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return false;
    }
    currentKey_.reset(opened);
    return true;
}

void TRegistry::CloseKey() { currentKey_.reset(); }

std::wstring TRegistry::ReadString(const std::wstring& name) const
{
    for (;;) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(currentKey_.get(), name.c_str(), nullptr, &type, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND)
            return std::wstring();
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            throw ERegistryException(L"Invalid data type for '" + name + L"'");
        if (size > kMaxValueBytes)
            throw ERegistryException(L"Invalid data size for '" + name + L"'");
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = size;
        status = RegQueryValueExW(currentKey_.get(), name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer.data()), &got);
        if (status == ERROR_MORE_DATA)
            continue;  // the value grew between the two calls
        if (status == ERROR_FILE_NOT_FOUND)
            return std::wstring();
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            throw ERegistryException(L"Invalid data type for '" + name + L"'");
        // The stored data need not end in a null, and may hold one early.
        size_t length = got / sizeof(wchar_t);
        for (size_t i = 0; i < length; ++i) {
            if (buffer[i] == L'\0') {
                length = i;
                break;
            }
        }
        return std::wstring(buffer.data(), length);
    }
}

void TRegistry::WriteString(const std::wstring& name, const std::wstring& value) const
{
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = RegSetValueExW(currentKey_.get(), name.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    if (status != ERROR_SUCCESS)
        throw ERegistryException(L"Failed to set data for '" + name + L"'");
}

bool TRegistry::DeleteValue(const std::wstring& name) const
{
    const LSTATUS status = RegDeleteValueW(currentKey_.get(), name.c_str());
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return false;
    }
    return true;
}
