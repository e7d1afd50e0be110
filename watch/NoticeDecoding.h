// The decoding of a folder's change notices: what a completed read of
// ReadDirectoryChangesW hands back, as names or a lost batch. Plain code
// with no tie to Windows, so that it is fuzzed and tested natively; the few
// codes of the system it needs are its own constants, checked against the
// system's where the watcher uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace notice {

// The system's error codes that a completed read may carry.
constexpr std::uint32_t kSuccess = 0;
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
    Names,     // the buffer holds notices
    Overflow,  // the system's buffer overflowed: what changed is unknown
    Failed,    // any other error: what changed is unknown
};
ReadCompletion KindOfCompletion(std::uint32_t error, std::uint32_t bytes);
