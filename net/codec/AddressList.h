// E-mail addresses as a user types them into a header-like text:
// "name@example.com", "Display Name <name@example.com>",
// "\"Last, First\" <name@example.com>", several separated by commas or
// semicolons.
#pragma once

#include "rtl/Exception.h"

#include <string>
#include <string_view>
#include <vector>

class EIdEmailParseError : public Exception {
public:
    using Exception::Exception;
};

struct MailAddress {
    std::wstring name;     // the display name, without quotes; may be empty
    std::wstring address;  // local part @ domain

    std::wstring Domain() const;  // after the last "@"; empty when there is none
};

// One address; an empty or blank text gives an empty address. Raises
// EIdEmailParseError for an unclosed quote or bracket, text after the
// closing bracket, or an address that could not travel in an SMTP command
// (blanks, control characters, brackets, or characters beyond ASCII).
MailAddress ParseAddress(std::wstring_view text);

// Every address of a list, in order; empty entries are skipped.
std::vector<MailAddress> ParseAddressList(std::wstring_view text);
