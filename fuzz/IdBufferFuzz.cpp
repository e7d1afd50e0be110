// The receive buffer of every connection, fed by a peer in pieces of any
// size, read as lines and as counted bytes in any mix, and decoded as
// UTF-8 as the console shows it. What was taken, line ends included, and
// what is still held are exactly the bytes written; a line is refused only
// when it is longer than the bound; and the console, reading up to the
// last whole character after each piece, shows the same text as the whole
// stream decoded at once.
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

// The length of the line at the front of the held bytes without its end,
// and whether its LF has come.
struct FrontLine {
    size_t length;
    bool ended;
};

FrontLine FrontLineOf(std::string_view held)
{
    const size_t end = held.find('\n');
    if (end == std::string_view::npos) {
        // A CR at the very end may still be the start of the line's end.
        return {held.size() - (!held.empty() && held.back() == '\r' ? 1 : 0), false};
    }
    return {end - (end > 0 && held[end - 1] == '\r' ? 1 : 0), true};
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
    std::string written;  // every byte written, in order
    std::string taken;    // every byte taken out, line ends included

    // The console's way: after each piece, what is held up to its last
    // whole character; at the close, the rest.
    TIdBuffer console;
    std::wstring shown;

    while (!input.empty()) {
        // Each step: a control byte, then up to 15 bytes of the peer's data.
        const auto control = static_cast<unsigned char>(input[0]);
        input.remove_prefix(1);
        const std::string_view piece = input.substr(0, std::min<size_t>(control & 0x0F, input.size()));
        input.remove_prefix(piece.size());
        buffer.Write(piece);
        written += piece;
        console.Write(piece);
        shown += Utf8ToWide(console.Extract(console.Utf8WholeSize()));

        // The held bytes are what was written and not yet taken.
        Check(written.compare(0, taken.size(), taken) == 0);
        const std::string_view held = std::string_view(written).substr(taken.size());
        Check(buffer.Size() == held.size());

        if (control & 0x10) {
            const std::string bytes = buffer.Extract(control >> 5);
            Check(bytes == held.substr(0, control >> 5));
            taken += bytes;
        } else {
            std::string line;
            const FrontLine front = FrontLineOf(held);
            const LineResult result = buffer.ExtractLine(line, maxLine);
            if (front.length > maxLine) {
                Check(result == LineResult::TooLong);
            } else if (!front.ended) {
                Check(result == LineResult::Incomplete);
            } else {
                Check(result == LineResult::Complete);
                Check(line == held.substr(0, front.length));
                Check(DecodeText(line, TIdTextEncoding::Default).size() == line.size());
                taken += held.substr(0, held.find('\n') + 1);
            }
        }
        Check(written.size() == taken.size() + buffer.Size());
    }
    // The rest still held is the rest written.
    Check(taken + buffer.Extract(buffer.Size()) == written);
    shown += Utf8ToWide(console.Extract(console.Size()));
    Check(shown == Utf8ToWide(written));
    return 0;
}
