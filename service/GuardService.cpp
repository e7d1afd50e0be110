#include "service/GuardService.h"

#include <windows.h>

int RunGuardService() { return ERROR_CALL_NOT_IMPLEMENTED; }
