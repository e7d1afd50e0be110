// Resource identifiers of Wardkeep Monitor, shared by app.rc and the code.
#pragma once

#define IDI_APPICON 1
