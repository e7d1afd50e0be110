#include "watch/watcher/NoticeDecoding.h"

#include <cstring>

namespace {

std::uint32_t ReadField(const unsigned char* at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof(value));  // the system's own byte order, as the records are written
    return value;
}

}  // namespace

std::vector<std::wstring> DecodeNoticeNames(const void* buffer, std::size_t bytes)
{
    std::vector<std::wstring> names;
    const auto* const begin = static_cast<const unsigned char*>(buffer);
    std::size_t offset = 0;
    while (buffer != nullptr && bytes >= notice::kNameOffset && offset <= bytes - notice::kNameOffset) {
        const unsigned char* record = begin + offset;
        const std::uint32_t next = ReadField(record);
        const std::uint32_t nameBytes = ReadField(record + 8);
        // A name lies within its own record: up to the next one, or to the
        // buffer's end for the last (or one whose next lies past the end).
        const std::size_t left = bytes - offset;
        const std::size_t recordBytes = next != 0 && next <= left ? next : left;
        if (recordBytes < notice::kNameOffset || nameBytes > recordBytes - notice::kNameOffset)
            break;
        std::wstring name(nameBytes / sizeof(char16_t), L'\0');
        for (std::size_t i = 0; i < name.size(); ++i) {
            char16_t unit = 0;
            std::memcpy(&unit, record + notice::kNameOffset + i * sizeof(char16_t), sizeof(unit));
            name[i] = static_cast<wchar_t>(unit);
        }
        names.push_back(std::move(name));
        if (next == 0 || next > bytes - offset)
            break;
        offset += next;
    }
    return names;
}

bool IsInDeletedFiles(std::wstring_view finalPath)
{
    // "\Device\HarddiskVolume3\$Extend\$Deleted\...": the volume's own
    // folder, right below the device's name. Windows 10's NTFS deletes
    // POSIX-style (FILE_DISPOSITION_INFORMATION_EX structure (ntddk.h),
    // Microsoft Learn: the name leaves "the visible namespace" while open
    // handles keep the file), and parks what is still open there until its
    // last handle closes ("The \$Extend\$Deleted directory", dfir.ru, 2020).
    constexpr std::wstring_view deleted = L"\\$EXTEND\\$DELETED\\";
    const std::size_t device = finalPath.find(L'\\', 1);
    const std::size_t root = device == std::wstring_view::npos ? device : finalPath.find(L'\\', device + 1);
    if (!finalPath.starts_with(L'\\') || root == std::wstring_view::npos || finalPath.size() - root < deleted.size())
        return false;
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        wchar_t c = finalPath[root + i];
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
        if (c != deleted[i])
            return false;
    }
    return true;
}

ReadCompletion KindOfCompletion(std::uint32_t error, std::uint32_t bytes, std::wstring_view finalPath)
{
    if (error == notice::kSuccess)
        return bytes == 0 ? ReadCompletion::Overflow : ReadCompletion::Names;
    if (error == notice::kNotifyEnumDir)
        return ReadCompletion::Overflow;
    if (error == notice::kAccessDenied && IsInDeletedFiles(finalPath))
        return ReadCompletion::FolderGone;
    return ReadCompletion::Failed;
}

NextStep StepAfter(ReadCompletion completion)
{
    switch (completion) {
    case ReadCompletion::Names:
        return {true, false, false};
    case ReadCompletion::Overflow:
    case ReadCompletion::Failed:
        return {true, true, true};
    case ReadCompletion::FolderGone:
        // A read of it again would fail at once, and again, up to the
        // next check: the folder is let go of and opened by its text there.
        return {false, true, true};
    }
    return {false, true, true};
}
