// The program's icon (resource 1) at the size the system draws it: the
// image drawn for that size, not a larger one shrunk. A program without
// one, such as a test program, gets the system's application icon.
// The handles live as long as the process; nobody destroys them.
#pragma once

#include <windows.h>

HICON ProgramIcon(int width, int height);

// Title bar and notification area (SM_CXSMICON).
HICON SmallProgramIcon();
// Alt+Tab and the window class (SM_CXICON).
HICON LargeProgramIcon();
