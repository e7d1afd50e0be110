// Any bytes as a DNS answer: the reader either returns records whose names
// it could follow or raises its own error; it never reads outside the input.
// What it returns is what the message says: the header's id, flags and
// counts, one record per count in its section, and names that are labels of
// 1 to 63 bytes. Written out again (names uncompressed) and read back, the
// answer is the same; and it is refused as the answer to another query id.
#include "net/codec/DnsMessage.h"

#include <cstddef>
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

uint16_t Uint16At(std::string_view message, size_t at)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(message[at]) << 8) | static_cast<uint8_t>(message[at + 1]));
}

void PutUint16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

// A name in presentation form back into wire labels; \DDD is one byte.
// Checks the form on the way: labels of 1 to 63 bytes, 255 bytes in all.
void PutName(std::string& out, std::string_view name)
{
    if (name == ".") {
        out.push_back('\0');
        return;
    }
    std::string label;
    size_t wire = 1;
    const auto endLabel = [&] {
        Check(!label.empty() && label.size() <= 63);
        out.push_back(static_cast<char>(label.size()));
        out += label;
        wire += 1 + label.size();
        label.clear();
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.') {
            endLabel();
        } else if (c == '\\') {
            Check(i + 3 < name.size());
            const int value = (name[i + 1] - '0') * 100 + (name[i + 2] - '0') * 10 + (name[i + 3] - '0');
            Check(value >= 0 && value <= 255);
            label.push_back(static_cast<char>(value));
            i += 3;
        } else {
            Check(static_cast<uint8_t>(c) > 0x20 && static_cast<uint8_t>(c) < 0x7F);
            label.push_back(c);
        }
    }
    endLabel();
    out.push_back('\0');
    Check(wire <= 255);
}

std::string Write(const dns::Response& response, const uint16_t counts[3])
{
    std::string out;
    PutUint16(out, response.id);
    PutUint16(out, static_cast<uint16_t>((response.isResponse ? 0x8000 : 0) | (response.opcode << 11) |
                                         (response.truncated ? 0x0200 : 0) | response.responseCode));
    PutUint16(out, static_cast<uint16_t>(response.questions.size()));
    for (int s = 0; s < 3; ++s)
        PutUint16(out, counts[s]);
    for (const dns::Question& question : response.questions) {
        PutName(out, question.name);
        PutUint16(out, question.type);
        PutUint16(out, question.questionClass);
    }
    for (const dns::Record& record : response.records) {
        PutName(out, record.name);
        PutUint16(out, record.type);
        PutUint16(out, record.recordClass);
        PutUint16(out, static_cast<uint16_t>(record.ttl >> 16));
        PutUint16(out, static_cast<uint16_t>(record.ttl & 0xFFFF));
        std::string data;
        if (record.type == dns::kTypeA) {
            for (const uint8_t part : record.address)
                data.push_back(static_cast<char>(part));
        } else if (record.type == dns::kTypeMX) {
            PutUint16(data, record.preference);
            PutName(data, record.exchange);
        }
        PutUint16(out, static_cast<uint16_t>(data.size()));
        out += data;
    }
    return out;
}

bool SameRecord(const dns::Record& a, const dns::Record& b)
{
    return a.section == b.section && a.name == b.name && a.type == b.type && a.recordClass == b.recordClass &&
           a.ttl == b.ttl && a.address == b.address && a.preference == b.preference && a.exchange == b.exchange;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    dns::Response response;
    try {
        response = dns::ParseResponse(message);
    } catch (const EIdDnsResolverError&) {
        return 0;
    }
    // The header as the message holds it.
    Check(message.size() >= 12);
    const uint16_t flags = Uint16At(message, 2);
    Check(response.id == Uint16At(message, 0));
    Check(response.isResponse == ((flags & 0x8000) != 0));
    Check(response.opcode == ((flags >> 11) & 0x0F));
    Check(response.truncated == ((flags & 0x0200) != 0));
    Check(response.responseCode == (flags & 0x0F));
    Check(response.questions.size() == Uint16At(message, 4));
    const uint16_t counts[3] = {Uint16At(message, 6), Uint16At(message, 8), Uint16At(message, 10)};
    Check(response.records.size() == size_t{counts[0]} + counts[1] + counts[2]);
    const dns::Section sections[3] = {dns::Section::Answer, dns::Section::Authority, dns::Section::Additional};
    size_t next = 0;
    for (int s = 0; s < 3; ++s)
        for (uint16_t i = 0; i < counts[s]; ++i)
            Check(response.records[next++].section == sections[s]);

    // Written out and read back: the same answer.
    const dns::Response again = dns::ParseResponse(Write(response, counts));
    Check(again.id == response.id && again.isResponse == response.isResponse && again.opcode == response.opcode &&
          again.truncated == response.truncated && again.responseCode == response.responseCode);
    Check(again.questions.size() == response.questions.size());
    for (size_t i = 0; i < again.questions.size(); ++i)
        Check(again.questions[i].name == response.questions[i].name &&
              again.questions[i].type == response.questions[i].type &&
              again.questions[i].questionClass == response.questions[i].questionClass);
    Check(again.records.size() == response.records.size());
    for (size_t i = 0; i < again.records.size(); ++i)
        Check(SameRecord(again.records[i], response.records[i]));

    // Never the answer to another query.
    try {
        dns::CheckAnswersQuery(response, static_cast<uint16_t>(response.id + 1), "example.com", dns::kTypeMX);
        Check(false);
    } catch (const EIdDnsResolverError&) {
    }
    // Its own question, when it has one, with its own id, is the query it answers.
    if (response.isResponse && response.opcode == 0 && response.questions.size() == 1 &&
        response.questions[0].questionClass == dns::kClassIN)
        dns::CheckAnswersQuery(response, response.id, response.questions[0].name, response.questions[0].type);
    return 0;
}
