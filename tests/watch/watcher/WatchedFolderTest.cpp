// A folder's read without a thread or a port: the size of its buffer.
#include "watch/watcher/WatchedFolder.h"

#include <gtest/gtest.h>

TEST(FolderRead, ABufferOnAShareIsAtMost64KiB)
{
    struct Case {
        const char* name;
        DWORD asked;
        bool remote;
        DWORD bytes;
    } const cases[] = {
        {"LocalSmall", 16 * 1024, false, 16 * 1024},
        {"LocalLarge", 1024 * 1024, false, 1024 * 1024},
        {"ShareSmall", 16 * 1024, true, 16 * 1024},
        {"ShareAtTheBound", 64 * 1024, true, 64 * 1024},
        {"ShareLarge", 64 * 1024 + 4, true, 64 * 1024},
        {"ShareVeryLarge", 1024 * 1024, true, 64 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoticeBufferBytes(c.asked, c.remote), c.bytes);
    }
}
