// The names the guard service is known by, to the Service Control Manager,
// to the setup program and to the window program.
#pragma once

// The service's name (`sc query WardkeepMonitor`) and display name.
extern const wchar_t* const kServiceName;
extern const wchar_t* const kServiceDisplayName;

// The argument the service's command line carries: the program started by
// the Service Control Manager runs as the service, with no window.
extern const wchar_t* const kServiceArgument;
