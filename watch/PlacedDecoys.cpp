#include "watch/PlacedDecoys.h"

#include "rtl/Exception.h"
#include "rtl/Handle.h"
#include "rtl/SysUtils.h"
#include "watch/SettingsValues.h"

#include <algorithm>
#include <cwchar>
#include <utility>

const wchar_t* const kPlacedValueName = L"Wardkeep Placed";
const wchar_t* const kPlacingValueName = L"Wardkeep Placing";

namespace {

// Every name begins with "!" and a digit: the volume's upper-case order
// puts "!" before digits, letters, "#", "$", "(", "_", "~" and CJK, and
// the digit puts the name before the rarer names that begin with "!" and
// a letter. Ordinary names as a user pins files to the top of a folder.
const wchar_t* const kDocxNames[] = {L"!01 會議紀錄", L"!00 工作報告", L"!0 Meeting notes", L"!01 Project plan",
                                     L"!1 合約草稿", L"!02 Proposal", L"!2024 年度計畫", L"!03 Cover letter"};
const wchar_t* const kXlsxNames[] = {L"!01 預算表", L"!00 Budget", L"!0 客戶名單", L"!01 Expenses",
                                     L"!1 報價單", L"!02 Inventory", L"!2024 收支明細", L"!03 Timesheet"};
const wchar_t* const kPdfNames[] = {L"!01 報價單", L"!0 Invoice", L"!00 使用說明", L"!01 Statement",
                                    L"!1 申請表", L"!02 Report", L"!2024 保單", L"!03 Receipt"};
const wchar_t* const kJpgNames[] = {L"!01 合照", L"!0 Photo", L"!00 旅遊", L"!01 Scan",
                                    L"!1 家庭", L"!02 Holiday", L"!2024 畢業典禮", L"!03 Whiteboard"};
const wchar_t* const kFolderNames[] = {L"!00 工作", L"!01 資料", L"!0 Archive", L"!01 Projects",
                                       L"!1 備份", L"!02 Personal", L"!00 Scans", L"!2024 專案"};
constexpr size_t kNamesPerSet = 8;

const wchar_t* const* NamesOf(DocumentKind kind)
{
    switch (kind) {
    case DocumentKind::Docx: return kDocxNames;
    case DocumentKind::Xlsx: return kXlsxNames;
    case DocumentKind::Pdf: return kPdfNames;
    case DocumentKind::Jpg: return kJpgNames;
    }
    return kDocxNames;
}

const wchar_t* ExtensionOf(DocumentKind kind)
{
    switch (kind) {
    case DocumentKind::Docx: return L".docx";
    case DocumentKind::Xlsx: return L".xlsx";
    case DocumentKind::Pdf: return L".pdf";
    case DocumentKind::Jpg: return L".jpg";
    }
    return L".docx";
}

// The next number of a small generator (splitmix64): enough to spread the
// seed's choices, and the same on every PC for the same seed.
unsigned long long Next(unsigned long long& state)
{
    unsigned long long z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

unsigned long long HashText(const std::wstring& text)
{
    return ContentHash(reinterpret_cast<const unsigned char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::wstring Join(const std::wstring& folder, const std::wstring& name)
{
    return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

constexpr unsigned long long kDay = 24ULL * 3600 * 10000000;
constexpr unsigned long long kMinute = 60ULL * 10000000;

unsigned long long Ticks(const FILETIME& time)
{
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOf(unsigned long long ticks)
{
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// A working day 30 to 730 days before `now`, between 9:00 and 17:00.
FILETIME OrdinaryTime(unsigned long long& state, const FILETIME& now)
{
    unsigned long long day = Ticks(now) / kDay - 30 - Next(state) % 700;
    // 1 January 1601, day 0, was a Monday.
    while (day % 7 >= 5)
        --day;
    return FileTimeOf(day * kDay + (9 * 60 + Next(state) % (8 * 60)) * kMinute);
}

// Writes a new hidden file with the template's bytes and the given times;
// a name that exists already is left alone. The hash of what was
// written, or none.
bool WriteDocument(const std::wstring& path, DocumentKind kind, const FILETIME& written, unsigned long long& hash)
{
    const PlacedTemplate document = TemplateOf(kind);
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file)
        return false;
    DWORD wrote = 0;
    const bool whole = WriteFile(file.get(), document.data, static_cast<DWORD>(document.size), &wrote, nullptr) &&
                       wrote == document.size;
    const FILETIME created = FileTimeOf(Ticks(written) - 3 * kMinute);
    SetFileTime(file.get(), &created, &written, &written);
    file.reset();
    if (!whole) {
        DeleteFileW(path.c_str());
        return false;
    }
    // Set again by name, as for a folder: Wine 10 (the shipped build's
    // WOW64 in the tests) keeps no attribute given at the file's creation.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    hash = ContentHash(document.data, document.size);
    return true;
}

void StampFolder(const std::wstring& path, const FILETIME& written)
{
    UniqueFileHandle folder(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder)
        SetFileTime(folder.get(), &written, &written, &written);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

// The file's content is the one written: its hash matches. Files larger
// than any template are not read.
bool StillAsWritten(const std::wstring& path, unsigned long long hash, DWORD& error)
{
    UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        error = GetLastError();
        return false;
    }
    error = ERROR_SUCCESS;
    LARGE_INTEGER size{};
    constexpr LONGLONG kLargest = 64 * 1024;
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kLargest)
        return false;
    std::vector<unsigned char> content(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!content.empty() && (!ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &got, nullptr) ||
                             got != content.size()))
        return false;
    return ContentHash(content.data(), content.size()) == hash;
}

bool Gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

unsigned long long ContentHash(const unsigned char* data, size_t size)
{
    unsigned long long hash = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 0x100000001B3ULL;
    return hash;
}

unsigned long long ThisPcSeed()
{
    // The 64-bit view: a 32-bit program on 64-bit Windows sees no machine
    // id in its own.
    HKEY opened = nullptr;
    std::wstring id;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &opened) == ERROR_SUCCESS) {
        UniqueRegKey key(opened);
        wchar_t value[128] = {};
        DWORD size = sizeof(value) - sizeof(wchar_t);
        DWORD type = REG_NONE;
        if (RegQueryValueExW(key.get(), L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            id = value;
    }
    if (id.empty()) {
        wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
        if (GetComputerNameW(name, &length))
            id = name;
    }
    return HashText(id);
}

PlacedPlan PlanForPlace(const std::wstring& place, unsigned long long seed, const FILETIME& now)
{
    unsigned long long state = seed ^ HashText(UpperCase(place));
    PlacedPlan plan;
    // Three different kinds of the four, the first for the file in the place.
    DocumentKind kinds[kDocumentKindCount] = {DocumentKind::Docx, DocumentKind::Xlsx, DocumentKind::Pdf,
                                              DocumentKind::Jpg};
    for (int i = kDocumentKindCount - 1; i > 0; --i) {
        const int j = static_cast<int>(Next(state) % static_cast<unsigned long long>(i + 1));
        std::swap(kinds[i], kinds[j]);
    }
    const auto nameOf = [&](DocumentKind kind) {
        return std::wstring(NamesOf(kind)[Next(state) % kNamesPerSet]) + ExtensionOf(kind);
    };
    plan.fileKind = kinds[0];
    plan.fileName = nameOf(kinds[0]);
    plan.folderName = kFolderNames[Next(state) % kNamesPerSet];
    for (int i = 0; i < 2; ++i) {
        plan.innerKinds[i] = kinds[i + 1];
        plan.innerNames[i] = nameOf(kinds[i + 1]);
    }
    plan.written = OrdinaryTime(state, now);
    return plan;
}

std::wstring FormatPlacedList(const PlacedList& list)
{
    std::wstring text;
    for (const PlacedEntry& entry : list) {
        if (entry.folder) {
            text += L"-";
        } else {
            wchar_t hex[17];
            std::swprintf(hex, 17, L"%016llX", entry.hash);
            text += hex;
        }
        text += L"\t" + entry.path + L"\n";
    }
    return text;
}

PlacedList ParsePlacedList(const std::wstring& text)
{
    PlacedList list;
    size_t start = 0;
    while (start < text.size() && list.size() < kPlacedListLimit) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = text.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find(L'\t');
        if (tab == std::wstring::npos || tab + 1 >= line.size() || line.size() - tab - 1 > MAX_PATH * 4)
            continue;
        PlacedEntry entry;
        entry.path = line.substr(tab + 1);
        const std::wstring mark = line.substr(0, tab);
        if (mark == L"-") {
            entry.folder = true;
        } else {
            if (mark.size() != 16 || mark.find_first_not_of(L"0123456789ABCDEFabcdef") != std::wstring::npos)
                continue;
            entry.hash = std::wcstoull(mark.c_str(), nullptr, 16);
        }
        list.push_back(std::move(entry));
    }
    return list;
}

namespace {

// The placed list may outgrow the registry layer's bound for a slot's
// path: it is read here with its own, larger one.
constexpr DWORD kPlacedValueLimit = 1024 * 1024;

// The list in `key`: empty where the value is absent, nothing where it
// cannot be read.
std::optional<PlacedList> ReadPlacedListOf(HKEY key)
{
    DWORD type = REG_NONE, size = 0;
    const LSTATUS asked = RegQueryValueExW(key, kPlacedValueName, nullptr, &type, nullptr, &size);
    if (asked == ERROR_FILE_NOT_FOUND)
        return PlacedList{};
    if (asked != ERROR_SUCCESS || type != REG_SZ || size > kPlacedValueLimit)
        return std::nullopt;
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, kPlacedValueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    buffer[std::min<size_t>(size / sizeof(wchar_t), buffer.size() - 1)] = L'\0';
    return ParsePlacedList(buffer.data());
}

void WriteText(const wchar_t* name, const std::wstring& text)
{
    const UniqueRegKey key = OpenSettingsKey(KEY_SET_VALUE, true);
    if (!key)
        throw ERegistryException(L"Cannot open the settings key for '" + std::wstring(name) + L"'");
    const LSTATUS status = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        throw ERegistryException(L"Cannot write '" + std::wstring(name) + L"'");
}

// No list and no wish leave no value: the key holds nothing of them
// where nothing was ever placed.
void DeleteValue(const wchar_t* name)
{
    if (const UniqueRegKey key = OpenSettingsKey(KEY_SET_VALUE, false)) {
        const LSTATUS status = RegDeleteValueW(key.get(), name);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            throw ERegistryException(L"Cannot delete '" + std::wstring(name) + L"'");
    }
}

}  // namespace

bool PlacedListHas(const PlacedList& list, const std::wstring& path)
{
    for (const PlacedEntry& entry : list)
        if (lstrcmpiW(entry.path.c_str(), path.c_str()) == 0)
            return true;
    return false;
}

PlacedList ReadPlacedList() { return ReadPlacedListIfReadable().value_or(PlacedList{}); }

std::optional<PlacedList> ReadPlacedListIfReadable()
{
    const UniqueRegKey key = OpenSettingsKey(KEY_QUERY_VALUE, false);
    return key ? ReadPlacedListOf(key.get()) : std::nullopt;
}

void WritePlacedList(const PlacedList& list)
{
    if (list.empty())
        DeleteValue(kPlacedValueName);
    else
        WriteText(kPlacedValueName, FormatPlacedList(list));
}

bool PlacingWanted()
{
    const UniqueRegKey key = OpenSettingsKey(KEY_QUERY_VALUE, false);
    if (!key)
        return false;
    wchar_t value[4] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t), type = REG_NONE;
    return RegQueryValueExW(key.get(), kPlacingValueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
               ERROR_SUCCESS &&
           type == REG_SZ && std::wcscmp(value, L"1") == 0;
}

void SetPlacingWanted(bool wanted)
{
    if (wanted)
        WriteText(kPlacingValueName, L"1");
    else
        DeleteValue(kPlacingValueName);
}

std::vector<std::wstring> PlacedFilePaths(const PlacedList& list)
{
    std::vector<std::wstring> paths;
    for (const PlacedEntry& entry : list)
        if (!entry.folder)
            paths.push_back(entry.path);
    return paths;
}

PlacedList PlaceDecoys(const std::vector<std::wstring>& places, PlacedList list, unsigned long long seed)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    for (const std::wstring& place : places) {
        const PlacedPlan plan = PlanForPlace(place, seed, now);
        const std::wstring filePath = Join(place, plan.fileName);
        const std::wstring folderPath = Join(place, plan.folderName);
        if (PlacedListHas(list, filePath) || PlacedListHas(list, folderPath))
            continue;  // placed at an earlier start
        unsigned long long hash = 0;
        if (WriteDocument(filePath, plan.fileKind, plan.written, hash))
            list.push_back({filePath, false, hash});
        if (!CreateDirectoryW(folderPath.c_str(), nullptr))
            continue;  // a folder of the user's by that name, or none can be made
        list.push_back({folderPath, true, 0});
        for (int i = 0; i < 2; ++i) {
            const std::wstring innerPath = Join(folderPath, plan.innerNames[i]);
            if (WriteDocument(innerPath, plan.innerKinds[i], plan.written, hash))
                list.push_back({innerPath, false, hash});
        }
        StampFolder(folderPath, plan.written);
    }
    return list;
}

std::wstring StayedLine(const StayedDecoy& stayed)
{
    switch (stayed.why) {
    case StayedDecoy::Why::Changed: return L"內容已變更或無法讀取，保留：" + stayed.path;
    case StayedDecoy::Why::NotDeleted: return L"無法刪除，保留：" + stayed.path;
    case StayedDecoy::Why::HoldsOthers: break;
    }
    return L"資料夾裡還有其他檔案，保留：" + stayed.path;
}

RemovalOutcome RemoveDecoys(const PlacedList& list)
{
    RemovalOutcome outcome;
    for (const PlacedEntry& entry : list) {
        if (entry.folder)
            continue;
        DWORD error = ERROR_SUCCESS;
        if (!StillAsWritten(entry.path, entry.hash, error)) {
            if (!Gone(error))
                outcome.stayed.push_back({StayedDecoy::Why::Changed, entry.path});
            continue;
        }
        SetFileAttributesW(entry.path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileW(entry.path.c_str())) {
            ++outcome.removed;
        } else {
            outcome.stayed.push_back({StayedDecoy::Why::NotDeleted, entry.path});
            outcome.left.push_back(entry);
        }
    }
    // The folders once their files are gone; one that holds anything else
    // stays.
    for (const PlacedEntry& entry : list) {
        if (!entry.folder)
            continue;
        if (RemoveDirectoryW(entry.path.c_str())) {
            ++outcome.removed;
            continue;
        }
        const DWORD error = GetLastError();
        if (Gone(error))
            continue;
        outcome.stayed.push_back({StayedDecoy::Why::HoldsOthers, entry.path});
        // Still the program's while a file of its own inside could not go.
        bool holdsLeft = false;
        for (const PlacedEntry& left : outcome.left)
            holdsLeft = holdsLeft || left.path.rfind(entry.path + L"\\", 0) == 0;
        if (holdsLeft)
            outcome.left.push_back(entry);
    }
    return outcome;
}
