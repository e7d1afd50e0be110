// Any bytes from a mail server, cut into reads at the places the first
// byte picks: replies come out whole or the reader raises its own error.
#include "net/codec/SmtpProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 16;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    SmtpReplyReader reader;
    try {
        for (size_t at = 0; at < stream.size(); at += step) {
            reader.Feed(stream.substr(at, step));
            while (auto reply = reader.Next()) {
                OffersAuthLogin(*reply);
                (void)reply->Text();
            }
        }
    } catch (const EIdReplyRFCError&) {
    }
    (void)DotStuff(stream);
    return 0;
}
