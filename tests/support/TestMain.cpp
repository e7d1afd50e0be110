// Entry of the Windows test programs: the application object is set up once,
// and no test ever shows a real message box.
#include "forms/Application.h"
#include "forms/Dialogs.h"

#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv)
{
    // A test program that a test registered as a service, and that the
    // Service Control Manager starts, runs no test there.
    if (argc == 2 && _wcsicmp(argv[1], L"/service") == 0)
        return 1;
    testing::InitGoogleTest(&argc, argv);
    Application.Initialize();
    SetMessageBoxAnswerer([](const MessageBoxRequest& request) -> int {
        ADD_FAILURE() << "unexpected message box: " << testing::PrintToString(request.text);
        return IDOK;
    });
    return RUN_ALL_TESTS();
}
