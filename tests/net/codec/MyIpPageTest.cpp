// The address extraction from the saved page, over the cases that show
// its Pos and Copy arithmetic.
#include "net/codec/MyIpPage.h"

#include <gtest/gtest.h>

// Runs MyIpLogLines over small pages held as lists of lines and compares the whole result, which
// fixes the text, number and order of the log lines. Only lower-case "green" selects a line.
// Neither a missing address nor a missing closing tag is an error.
TEST(MyIpPage, EachGreenLineGivesOneLogLine)
{
    using Lines = std::vector<std::wstring>;
    struct Case {
        const char* name;
        Lines page;
        Lines logged;
    } cases[] = {
        {"unquoted colour: exactly the address",
         {L"<td><font color=green>203.0.113.7</font></td>"},
         {L"我的IP：203.0.113.7"}},
        {"quoted colour: the closing quote is skipped, the > stays",
         {L"<td><font color=\"green\">203.0.113.7</font></td>"},
         {L"我的IP：>203.0.113.7"}},
        {"closing tag before green: negative length",
         {L"</font><font color=green>203.0.113.7</font>"},
         {L"我的IP："}},
        {"green without a closing tag", {L"<font color=green>203.0.113.7"}, {L"我的IP："}},
        {"green at the very end", {L"green"}, {L"我的IP："}},
        {"other cases of green give nothing",
         {L"<font color=Green>1.2.3.4</font>", L"<font color=GREEN>1.2.3.4</font>"},
         {}},
        {"two green lines, in file order, others skipped",
         {L"<p>head</p>", L"<font color=green>198.51.100.1</font>", L"plain", L"x green-198.51.100.2</font>"},
         {L"我的IP：198.51.100.1", L"我的IP：198.51.100.2"}},
        {"empty page", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MyIpLogLines(c.page), c.logged);
    }
}
