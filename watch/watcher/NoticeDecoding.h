// The decoding of a folder's change notices: what a completed read of
// ReadDirectoryChangesW hands back, as names, a lost batch or a folder that
// is gone, and what the watcher does next with the folder. Plain code
// with no tie to Windows, so that it is fuzzed and tested natively; the few
// codes of the system it needs are its own constants, checked against the
// system's where the watcher uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace notice {

// The system's error codes that a completed read may carry.
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kAccessDenied = 5;      // ERROR_ACCESS_DENIED
constexpr std::uint32_t kNotifyEnumDir = 1022;  // ERROR_NOTIFY_ENUM_DIR

// The layout of one FILE_NOTIFY_INFORMATION record: three 32-bit fields
// (next entry's offset, action, name's length in bytes), then the name in
// UTF-16 code units.
constexpr std::size_t kNameOffset = 12;

}  // namespace notice

// The names a buffer of notices gives, in the order of the notices and as
// the system wrote them (not folded, not deduplicated). The first `bytes`
// of the buffer count; a record or an offset that reaches past them ends
// the list, as does an offset that does not move forward.
std::vector<std::wstring> DecodeNoticeNames(const void* buffer, std::size_t bytes);

// What a completed read means for its folder.
enum class ReadCompletion {
    Names,       // the buffer holds notices
    Overflow,    // the system's buffer overflowed: what changed is unknown
    FolderGone,  // the folder was deleted while open: no read of it succeeds again
    Failed,      // any other error: what changed is unknown
};
// `finalPath`: where the folder's handle stands now, as the system names it
// (empty where not known). A folder deleted while a program holds it open
// is moved to "\$Extend\$Deleted" of its volume, and its reads are refused
// with access denied.
ReadCompletion KindOfCompletion(std::uint32_t error, std::uint32_t bytes, std::wstring_view finalPath);

// The final path lies in the volume's folder of deleted files that are
// still open, "\$Extend\$Deleted\".
bool IsInDeletedFiles(std::wstring_view finalPath);

// What the watcher does with the folder after a completed read.
struct NextStep {
    bool readAgain;    // ask for the next notices, at once, before any test
    bool testWhole;    // test every watched file of the folder: what changed is unknown
    bool askForCycle;  // and run a cycle as a safety net
};
NextStep StepAfter(ReadCompletion completion);
