// The receive buffer of every connection, fed by a peer in pieces of any
// size, read as lines and as counted bytes in any mix, and decoded as
// UTF-8 as the console shows it. No byte may be lost or made up, and no
// line may pass the bound.
#include "net/codec/IdBuffer.h"
#include "net/codec/TextEncoding.h"
#include "rtl/Text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty())
        return 0;
    // The first byte picks a small line bound, so that long lines happen.
    const size_t maxLine = static_cast<unsigned char>(input[0]) % 64;
    input.remove_prefix(1);

    TIdBuffer buffer;
    size_t written = 0;
    size_t taken = 0;
    while (!input.empty()) {
        // Each step: a control byte, then up to 15 bytes of the peer's data.
        const auto control = static_cast<unsigned char>(input[0]);
        input.remove_prefix(1);
        const size_t piece = std::min<size_t>(control & 0x0F, input.size());
        buffer.Write(input.substr(0, piece));
        written += piece;
        input.remove_prefix(piece);

        if (control & 0x10) {
            const std::string bytes = buffer.Extract(control >> 5);
            taken += bytes.size();
            const size_t whole = Utf8WholeLength(bytes);
            Check(whole <= bytes.size() && bytes.size() - whole <= 3);
            Check(Utf8ToWide(bytes).size() <= bytes.size());
        } else {
            std::string line;
            const size_t before = buffer.Size();
            const LineResult result = buffer.ExtractLine(line, maxLine);
            if (result == LineResult::Complete) {
                Check(line.size() <= maxLine && line.find('\n') == std::string::npos);
                const size_t used = before - buffer.Size();
                Check(used == line.size() + 1 || used == line.size() + 2);
                taken += used;
                Check(Utf8ToWide(line).size() <= line.size());
                Check(DecodeText(line, TIdTextEncoding::Default).size() == line.size());
            } else {
                Check(buffer.Size() == before);
            }
        }
        Check(written == taken + buffer.Size());
        Check(buffer.Utf8WholeSize() <= buffer.Size() && buffer.Size() - buffer.Utf8WholeSize() <= 3);
    }
    return 0;
}
