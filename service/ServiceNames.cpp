#include "service/ServiceNames.h"

const wchar_t* const kServiceName = L"WardkeepMonitor";
const wchar_t* const kServiceDisplayName = L"Wardkeep Monitor";
const wchar_t* const kServiceArgument = L"/service";
