// TIdIPWatch: the computer's local IPv4 address.
#pragma once

#include <string>

class TIdIPWatch {
public:
    // The first IPv4 address of the adapters that is not a loopback one, as
    // dotted text; "127.0.0.1" when there is none.
    std::wstring LocalIP() const;
};
