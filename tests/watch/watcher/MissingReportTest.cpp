// The report of missing files over a run of test batches, without a thread:
// a file is reported when it goes missing, not again while it stays so,
// and again once it came back and went; out of reach is never a miss and
// changes nothing of that. Plain code: natively and under Wine.
#include "watch/watcher/MissingReport.h"

#include <gtest/gtest.h>

namespace {

constexpr FilePresence P = FilePresence::Present, M = FilePresence::Missing, R = FilePresence::OutOfReach;

}  // namespace

TEST(MissingReport, EachFileWhenItGoesMissing)
{
    struct Batch {
        std::vector<std::wstring> files;
        std::vector<FilePresence> presence;
        std::vector<std::wstring> reported;
    };
    struct Case {
        const char* name;
        std::vector<Batch> batches;
    } const cases[] = {
        {"OnceWhileItStaysMissing", {{{L"a", L"b"}, {M, P}, {L"a"}}, {{L"a"}, {M}, {}}, {{L"a", L"b"}, {M, P}, {}}}},
        {"OncePerPlaceInOneBatch", {{{L"a", L"a"}, {M, M}, {L"a", L"a"}}, {{L"a"}, {M}, {}}}},
        {"AgainOnceItCameBack", {{{L"a"}, {M}, {L"a"}}, {{L"a"}, {P}, {}}, {{L"a"}, {M}, {L"a"}}}},
        {"OutOfReachIsNoMiss", {{{L"a", L"b"}, {R, M}, {L"b"}}, {{L"a"}, {M}, {L"a"}}}},
        {"OutOfReachForgetsNoMiss", {{{L"a"}, {M}, {L"a"}}, {{L"a"}, {R}, {}}, {{L"a"}, {M}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMissingReport report;
        for (size_t i = 0; i < c.batches.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "batch " << i);
            EXPECT_EQ(report.Missing(c.batches[i].files, c.batches[i].presence), c.batches[i].reported);
        }
    }
}

TEST(MissingReport, ForgottenItIsJudgedAfresh)
{
    TMissingReport report;
    EXPECT_EQ(report.Missing({L"a"}, {M}), std::vector<std::wstring>{L"a"});
    report.Forget();
    EXPECT_EQ(report.Missing({L"a"}, {M}), std::vector<std::wstring>{L"a"});
}
