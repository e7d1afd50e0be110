#include "panels/TcpPort.h"

#include "rtl/Exception.h"
#include "rtl/Text.h"

int PortFromText(const std::wstring& text)
{
    const int port = StrToInt(text);
    if (port < 1 || port > 65535)
        throw EConvertError(L"'" + text + L"' is not a valid port number (1 to 65535)");
    return port;
}
