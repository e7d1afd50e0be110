#include "rtl/Exception.h"

#include "rtl/Text.h"

#include <utility>

Exception::Exception(std::wstring message)
    : message_(std::move(message)), narrow_(WideToUtf8(message_))
{
}

EOSError::EOSError(std::wstring message, unsigned long errorCode)
    : Exception(std::move(message)), errorCode_(errorCode)
{
}
