// The share opener's hand-over without a port or a helper thread: the
// packet is posted, tried again while the system refuses it, and should
// every try fail, the opened handle is closed and the opening is marked
// abandoned, for the watcher to open the folder again at a check.
#include "watch/watcher/ShareHelper.h"

#include "rtl/Handle.h"
#include "watch/watcher/FolderProbe.h"
#include "watch/WatchFixture.h"

#include <gtest/gtest.h>

TEST(ShareHelper, AHandOverWhosePostsAllFailClosesTheHandle)
{
    struct Case {
        const char* name;
        int refused;  // posts refused before one is taken
        bool handedOver;
    } const cases[] = {
        {"TakenAtOnce", 0, true},
        {"TakenAtTheThirdTry", 2, true},
        {"EveryTryRefused", 3, false},
    };
    const TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareOpening opening;
        UniqueFileHandle opened = OpenFolderHandle(folder.Path());
        ASSERT_TRUE(static_cast<bool>(opened));
        const HANDLE handle = opened.release();
        opening.handle = handle;
        int posts = 0;
        const bool handedOver = HandOverShareJob(
            opening,
            [&](OVERLAPPED* overlapped) {
                EXPECT_EQ(overlapped, &opening.overlapped);
                return ++posts > c.refused;
            },
            3, 0);
        EXPECT_EQ(handedOver, c.handedOver);
        EXPECT_EQ(posts, std::min(c.refused + 1, 3));
        EXPECT_EQ(opening.abandoned.load(), !c.handedOver);
        DWORD flags = 0;
        SetLastError(0xdeadbeef);
        const bool stillOpen = GetHandleInformation(handle, &flags) != FALSE;
        EXPECT_EQ(stillOpen, c.handedOver) << "error " << GetLastError();
        EXPECT_EQ(opening.handle, c.handedOver ? handle : INVALID_HANDLE_VALUE);
        if (c.handedOver)
            CloseHandle(handle);  // the watcher's, once handed over
    }
}

// A share's files tested on a helper thread: the result comes back through
// the port, one answer for each file, while this thread waits for nothing
// but the packet. (Local files here: Wine opens no share.)
TEST(ShareHelper, ATestOfFilesComesBackThroughThePort)
{
    const TempFolder folder;
    UniqueKernelHandle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    ASSERT_TRUE(static_cast<bool>(port));
    ShareTest test;
    test.files = {folder.File(L"a.docx", 1), folder / L"gone.docx", folder.Path()};
    ASSERT_TRUE(StartShareJob(test, port.get(), 7, nullptr));
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    ASSERT_TRUE(GetQueuedCompletionStatus(port.get(), &bytes, &key, &overlapped, 5000)) << GetLastError();
    EXPECT_EQ(key, 7u);
    EXPECT_EQ(overlapped, &test.overlapped);
    EXPECT_EQ(test.presence, (std::vector<FilePresence>{FilePresence::Present, FilePresence::Missing,
                                                        FilePresence::Missing}))
        << "a folder is no file";
    EXPECT_FALSE(test.abandoned.load());
}
