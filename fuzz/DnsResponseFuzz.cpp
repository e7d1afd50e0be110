// Any bytes as a DNS answer: the reader either returns records whose names
// it could follow or raises its own error; it never reads outside the input.
#include "net/codec/DnsMessage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    try {
        const dns::Response response = dns::ParseResponse(message);
        dns::CheckAnswer(response, response.id, "example.com", dns::kTypeMX);
    } catch (const EIdDnsResolverError&) {
    }
    return 0;
}
