#include "net/codec/MyIpPage.h"

#include "rtl/Text.h"

std::vector<std::wstring> MyIpLogLines(const std::vector<std::wstring>& pageLines)
{
    std::vector<std::wstring> logLines;
    for (const std::wstring& line : pageLines) {
        const int a = Pos(L"green", line);
        const int b = Pos(L"</fon", line);
        if (a == 0)
            continue;
        // "green" is 5 characters; the one right after it (the tag's ">"
        // when the colour is unquoted) is skipped too.
        logLines.push_back(L"我的IP：" + Copy(line, a + 6, b - a - 6));
    }
    return logLines;
}
