// DNS messages as they travel over UDP: the query that the resolver sends
// and the reading of the answer. Everything read from the answer is checked
// against the message's bounds; compressed names may only point backwards,
// so a crafted answer can neither loop nor read outside the message.
#pragma once

#include "rtl/Exception.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class EIdDnsResolverError : public Exception {
public:
    using Exception::Exception;
};

namespace dns {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeMX = 15;
constexpr uint16_t kClassIN = 1;
constexpr size_t kMaxUdpMessage = 512;  // what a plain UDP answer may hold

// A query with one question of class IN. Raises EIdDnsResolverError when
// the name cannot be written as a DNS name (an empty label, a label longer
// than 63 bytes, a name longer than 253).
std::string BuildQuery(uint16_t id, std::string_view name, uint16_t type, bool recursionDesired);

enum class Section { Answer, Authority, Additional };

struct Record {
    Section section = Section::Answer;
    std::string name;  // in presentation form: labels joined by dots
    uint16_t type = 0;
    uint16_t recordClass = 0;
    uint32_t ttl = 0;
    // Filled for A records.
    std::array<uint8_t, 4> address{};
    // Filled for MX records.
    uint16_t preference = 0;
    std::string exchange;
};

struct Question {
    std::string name;
    uint16_t type = 0;
    uint16_t questionClass = 0;
};

struct Response {
    uint16_t id = 0;
    bool isResponse = false;
    bool truncated = false;
    uint8_t opcode = 0;
    uint8_t responseCode = 0;
    std::vector<Question> questions;
    std::vector<Record> records;  // answer, authority and additional, in order
};

// Reads a whole message; raises EIdDnsResolverError when it is malformed.
Response ParseResponse(std::string_view message);

// Raises EIdDnsResolverError unless the response is the answer to the
// query with this id, name and type; an error answer without a question
// passes on its id alone.
void CheckAnswersQuery(const Response& response, uint16_t id, std::string_view name, uint16_t type);

// CheckAnswersQuery, and raises EIdDnsResolverError too when the answer
// carries an error code or holds no records.
void CheckAnswer(const Response& response, uint16_t id, std::string_view name, uint16_t type);

// The dotted text of an IPv4 address.
std::string FormatIPv4(const std::array<uint8_t, 4>& address);

}  // namespace dns
