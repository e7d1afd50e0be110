#include "net/codec/DnsMessage.h"

#include <algorithm>

namespace dns {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxName = 255;  // on the wire, length bytes included

[[noreturn]] void Malformed(const wchar_t* what)
{
    throw EIdDnsResolverError(std::wstring(L"Malformed DNS answer: ") + what);
}

void PutUint16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

// The name as given, without one trailing dot, in lower case for comparing.
std::string Canonical(std::string_view name)
{
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Reads the message from front to back; every read checks the bounds.
class Reader {
public:
    explicit Reader(std::string_view message) : message_(message) {}

    size_t Position() const { return position_; }

    uint8_t Byte()
    {
        if (position_ >= message_.size())
            Malformed(L"the message ends early");
        return static_cast<uint8_t>(message_[position_++]);
    }

    uint16_t Uint16()
    {
        const uint16_t high = Byte();
        return static_cast<uint16_t>((high << 8) | Byte());
    }

    uint32_t Uint32()
    {
        const uint32_t high = Uint16();
        return (high << 16) | Uint16();
    }

    void Skip(size_t count)
    {
        if (count > message_.size() - position_)
            Malformed(L"a record runs past the end");
        position_ += count;
    }

    // A name, following compression pointers. Each pointer must lead to an
    // earlier place than the label sequence it ends, so no chain can loop.
    std::string Name()
    {
        std::string text;
        size_t wireLength = 0;
        size_t at = position_;
        size_t sequenceStart = position_;
        bool jumped = false;
        for (;;) {
            if (at >= message_.size())
                Malformed(L"a name runs past the end");
            const auto length = static_cast<uint8_t>(message_[at]);
            if ((length & 0xC0) == 0xC0) {
                if (at + 1 >= message_.size())
                    Malformed(L"a name runs past the end");
                const size_t target = ((length & 0x3F) << 8) | static_cast<uint8_t>(message_[at + 1]);
                if (target >= sequenceStart)
                    Malformed(L"a name points forwards");
                if (!jumped)
                    position_ = at + 2;
                jumped = true;
                at = sequenceStart = target;
                continue;
            }
            if ((length & 0xC0) != 0)
                Malformed(L"a label of an unknown kind");
            wireLength += 1 + length;
            if (wireLength > kMaxName)
                Malformed(L"a name is too long");
            if (length == 0) {
                if (!jumped)
                    position_ = at + 1;
                return text.empty() ? std::string(".") : text;
            }
            if (at + 1 + length > message_.size())
                Malformed(L"a name runs past the end");
            if (!text.empty())
                text.push_back('.');
            AppendLabel(text, message_.substr(at + 1, length));
            at += 1 + length;
        }
    }

private:
    // Presentation form: a dot, a backslash and any byte that is not a
    // printable ASCII character are written as \DDD, so a label can never
    // pass for two, nor carry control characters into the log.
    static void AppendLabel(std::string& text, std::string_view label)
    {
        for (char c : label) {
            const auto byte = static_cast<uint8_t>(c);
            if (byte > 0x20 && byte < 0x7F && c != '.' && c != '\\') {
                text.push_back(c);
            } else {
                text.push_back('\\');
                text.push_back(static_cast<char>('0' + byte / 100));
                text.push_back(static_cast<char>('0' + byte / 10 % 10));
                text.push_back(static_cast<char>('0' + byte % 10));
            }
        }
    }

    std::string_view message_;
    size_t position_ = 0;
};

Record ReadRecord(Reader& reader, Section section)
{
    Record record;
    record.section = section;
    record.name = reader.Name();
    record.type = reader.Uint16();
    record.recordClass = reader.Uint16();
    record.ttl = reader.Uint32();
    const uint16_t dataLength = reader.Uint16();
    const size_t dataEnd = reader.Position() + dataLength;
    if (record.type == kTypeA && dataLength == 4) {
        for (uint8_t& part : record.address)
            part = reader.Byte();
    } else if (record.type == kTypeMX) {
        record.preference = reader.Uint16();
        record.exchange = reader.Name();
        if (reader.Position() != dataEnd)
            Malformed(L"an MX record whose name does not fill its data");
    } else {
        if (record.type == kTypeA)
            Malformed(L"an A record without four bytes of address");
        reader.Skip(dataLength);
    }
    return record;
}

}  // namespace

std::string BuildQuery(uint16_t id, std::string_view name, uint16_t type, bool recursionDesired)
{
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    if (name.empty() || name.size() > 253)
        throw EIdDnsResolverError(L"Invalid domain name");
    std::string query;
    PutUint16(query, id);
    PutUint16(query, recursionDesired ? 0x0100 : 0x0000);  // a standard query
    PutUint16(query, 1);                                    // one question
    PutUint16(query, 0);
    PutUint16(query, 0);
    PutUint16(query, 0);
    size_t start = 0;
    for (;;) {
        const size_t dot = std::min(name.find('.', start), name.size());
        const size_t length = dot - start;
        if (length == 0 || length > 63)
            throw EIdDnsResolverError(L"Invalid domain name");
        query.push_back(static_cast<char>(length));
        query.append(name.substr(start, length));
        if (dot == name.size())
            break;
        start = dot + 1;
    }
    query.push_back('\0');
    PutUint16(query, type);
    PutUint16(query, kClassIN);
    return query;
}

Response ParseResponse(std::string_view message)
{
    if (message.size() < kHeaderSize)
        Malformed(L"the message is shorter than its header");
    Reader reader(message);
    Response response;
    response.id = reader.Uint16();
    const uint16_t flags = reader.Uint16();
    response.isResponse = (flags & 0x8000) != 0;
    response.opcode = static_cast<uint8_t>((flags >> 11) & 0x0F);
    response.truncated = (flags & 0x0200) != 0;
    response.responseCode = static_cast<uint8_t>(flags & 0x000F);
    const uint16_t questions = reader.Uint16();
    const uint16_t counts[3] = {reader.Uint16(), reader.Uint16(), reader.Uint16()};
    // Every question and record takes at least five bytes, so a count that
    // cannot fit is refused before anything is reserved for it.
    if (questions + size_t{counts[0]} + counts[1] + counts[2] > message.size() / 5)
        Malformed(L"more entries than the message can hold");
    for (uint16_t i = 0; i < questions; ++i) {
        Question question;
        question.name = reader.Name();
        question.type = reader.Uint16();
        question.questionClass = reader.Uint16();
        response.questions.push_back(std::move(question));
    }
    const Section sections[3] = {Section::Answer, Section::Authority, Section::Additional};
    for (int s = 0; s < 3; ++s)
        for (uint16_t i = 0; i < counts[s]; ++i)
            response.records.push_back(ReadRecord(reader, sections[s]));
    return response;
}

void CheckAnswersQuery(const Response& response, uint16_t id, std::string_view name, uint16_t type)
{
    if (!response.isResponse || response.id != id || response.opcode != 0)
        throw EIdDnsResolverError(L"The DNS answer does not belong to the query");
    // An error answer may leave the question out (a server that could not
    // read the query cannot repeat it): the id ties it to the query, and its
    // error code is what the caller reports.
    if (response.questions.empty() && response.responseCode != 0)
        return;
    if (response.questions.size() != 1 || Canonical(response.questions[0].name) != Canonical(name) ||
        response.questions[0].type != type || response.questions[0].questionClass != kClassIN)
        throw EIdDnsResolverError(L"The DNS answer is for another question");
}

void CheckAnswer(const Response& response, uint16_t id, std::string_view name, uint16_t type)
{
    CheckAnswersQuery(response, id, name, type);
    switch (response.responseCode) {
    case 0: break;
    case 1: throw EIdDnsResolverError(L"DNS server reports a format error in the query");
    case 2: throw EIdDnsResolverError(L"DNS server failure");
    case 3: throw EIdDnsResolverError(L"Domain name does not exist");
    case 4: throw EIdDnsResolverError(L"DNS server does not support this kind of query");
    case 5: throw EIdDnsResolverError(L"DNS server refused the query");
    default:
        throw EIdDnsResolverError(L"DNS server answered with error code " +
                                  std::to_wstring(response.responseCode));
    }
    if (response.records.empty())
        throw EIdDnsResolverError(L"The DNS answer holds no records");
}

std::string FormatIPv4(const std::array<uint8_t, 4>& address)
{
    std::string text;
    for (size_t i = 0; i < address.size(); ++i) {
        if (i != 0)
            text.push_back('.');
        text += std::to_string(address[i]);
    }
    return text;
}

}  // namespace dns
