// A buffer of change notices as the system hands it back, here any bytes
// at all: the decoding reads nothing past the bytes it is given, and every
// name it gives lies within them.
#include "watch/watcher/NoticeDecoding.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so that AddressSanitizer sees a read
    // past them.
    const std::vector<uint8_t> buffer(data, data + size);
    const std::vector<std::wstring> names = DecodeNoticeNames(buffer.data(), buffer.size());
    if (names.size() > size)  // each record moves on by one byte at least
        std::abort();
    for (const std::wstring& name : names)
        if (notice::kNameOffset + name.size() * sizeof(char16_t) > size)
            std::abort();
    return 0;
}
