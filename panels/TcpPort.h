// The console's port text as a port number.
#pragma once

#include <string>

// A whole number from 1 to 65535. Anything else raises EConvertError, a
// number outside that range as much as a text that is no number.
int PortFromText(const std::wstring& text);
