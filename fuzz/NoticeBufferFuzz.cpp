// A buffer of change notices as the system hands it back, here any bytes
// at all: the decoding reads nothing past the bytes it is given, and every
// name it gives is the name its own record holds, within the record.
#include "watch/watcher/NoticeDecoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so that AddressSanitizer sees a read
    // past them.
    const std::vector<uint8_t> buffer(data, data + size);
    const std::vector<std::wstring> names = DecodeNoticeNames(buffer.data(), buffer.size());
    if (names.size() > size)  // each record moves on by one byte at least
        std::abort();
    // Walk the records as the system lays them out; each name must be the
    // one its record's own length gives, inside that record.
    size_t offset = 0, record = 0;
    for (const std::wstring& name : names) {
        if (offset + notice::kNameOffset > size)
            std::abort();
        std::uint32_t next = 0, length = 0;
        std::memcpy(&next, buffer.data() + offset, sizeof(next));
        std::memcpy(&length, buffer.data() + offset + 8, sizeof(length));
        const size_t end = next != 0 && next <= size - offset ? offset + next : size;
        if (length / sizeof(char16_t) != name.size() || offset + notice::kNameOffset + length > end)
            std::abort();
        for (size_t i = 0; i < name.size(); ++i) {
            char16_t unit = 0;
            std::memcpy(&unit, buffer.data() + offset + notice::kNameOffset + i * sizeof(unit), sizeof(unit));
            if (static_cast<wchar_t>(unit) != name[i])
                std::abort();
        }
        ++record;
        if (!next)
            break;
        offset += next;
    }
    if (record != names.size())
        std::abort();
    return 0;
}
