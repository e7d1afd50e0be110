// The store of the log's lines: line breaks, lines that stay put while the
// store grows past many chunks, and the text between two places.
#include "rtl/BlockArray.h"
#include "rtl/LineStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> LinesOf(const TLineStore& store)
{
    std::vector<std::wstring> lines;
    for (size_t i = 0; i < store.Count(); ++i)
        lines.emplace_back(store.Line(i));
    return lines;
}

}  // namespace

TEST(BlockArray, ElementsStayWhereTheyAreWhileItGrows)
{
    TBlockArray<int, 4> array;
    EXPECT_TRUE(array.empty());
    array.push_back(0);
    const int* first = &array[0];
    for (int i = 1; i < 19; ++i)
        array.push_back(i);
    EXPECT_EQ(&array[0], first) << "the first element did not move";
    ASSERT_EQ(array.size(), 19u);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(array[static_cast<size_t>(i)], i);
    EXPECT_EQ(array.back(), 18);
    array.clear();
    EXPECT_TRUE(array.empty());
    array.push_back(7);
    EXPECT_EQ(array[0], 7);
}

TEST(LineStore, EachLineBreakEndsALine)
{
    struct Case {
        const char* name;
        const wchar_t* added;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"one line", L"decoy.docx", {L"decoy.docx"}},
        {"empty text is an empty line", L"", {L""}},
        {"CR LF", L"a\r\nb", {L"a", L"b"}},
        {"LF alone and CR alone", L"a\nb\rc", {L"a", L"b", L"c"}},
        {"LF CR is two breaks", L"a\n\rb", {L"a", L"", L"b"}},
        {"a break at the end starts an empty line", L"a\r\n", {L"a", L""}},
        {"blanks and Chinese stay as they are", L" 恭喜，檔案都還在！ ", {L" 恭喜，檔案都還在！ "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLineStore store;
        store.Add(c.added);
        EXPECT_EQ(LinesOf(store), c.lines);
    }
}

TEST(LineStore, LinesKeepTheirTextAcrossManyChunks)
{
    // Lines of many lengths, one longer than a chunk, so that lines start
    // new chunks at every kind of boundary.
    TLineStore store;
    std::vector<std::wstring> added;
    for (int i = 0; i < 3000; ++i) {
        std::wstring line = std::to_wstring(i) + L" " + std::wstring(static_cast<size_t>(i * 37 % 500), L'x');
        if (i == 1500)
            line = std::wstring(40000, L'y');
        store.Add(line);
        added.push_back(line);
    }
    ASSERT_EQ(store.Count(), added.size());
    for (size_t i = 0; i < added.size(); ++i) {
        ASSERT_EQ(store.Line(i), added[i]) << "line " << i;
        ASSERT_EQ(store.Length(i), added[i].size()) << "line " << i;
    }
    uint64_t counted = 0;
    for (const auto& [length, lines] : store.LengthCounts())
        counted += lines;
    EXPECT_EQ(counted, added.size());
    EXPECT_EQ(store.LengthCounts().at(40000), 1u);

    EXPECT_THROW(store.Line(added.size()), std::out_of_range);
    store.Clear();
    EXPECT_TRUE(store.Empty());
    EXPECT_TRUE(store.LengthCounts().empty());
    EXPECT_THROW(store.Line(0), std::out_of_range);
    store.Add(L"after");
    EXPECT_EQ(LinesOf(store), std::vector<std::wstring>{L"after"});
}

TEST(LineStore, TextBetweenTwoPlacesJoinsLinesWithCrLf)
{
    TLineStore store;
    store.Add(L"one two\r\nthree\r\n\r\nfour");
    struct Case {
        const char* name;
        size_t fromLine, fromColumn, toLine, toColumn;
        const wchar_t* text;
    } cases[] = {
        {"within a line", 0, 4, 0, 7, L"two"},
        {"nothing", 1, 2, 1, 2, L""},
        {"across a line break", 0, 4, 1, 3, L"two\r\nthr"},
        {"just the line break", 0, 7, 1, 0, L"\r\n"},
        {"over an empty line", 1, 0, 3, 4, L"three\r\n\r\nfour"},
        {"all of it", 0, 0, 3, 4, L"one two\r\nthree\r\n\r\nfour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.Text(c.fromLine, c.fromColumn, c.toLine, c.toColumn), c.text);
    }
}

TEST(LineStore, TheWholeTextIsCopiedOnlyAsFarAsAsked)
{
    TLineStore store;
    EXPECT_EQ(store.TextLength(), 0u);
    wchar_t unused = L'#';
    EXPECT_EQ(store.CopyText(&unused, 1), 0u);
    EXPECT_EQ(unused, L'#');

    store.Add(L"first");
    store.Add(L"");
    store.Add(L"a\r\nlast");
    const std::wstring joined = L"first\r\n\r\na\r\nlast";
    EXPECT_EQ(store.TextLength(), joined.size());
    for (size_t count = 0; count <= joined.size() + 2; ++count) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        // Exactly as large as asked: a copy past it is caught by the sanitizer.
        std::vector<wchar_t> out(std::max<size_t>(count, 1), L'#');
        const size_t copied = store.CopyText(out.data(), count);
        EXPECT_EQ(copied, std::min(count, joined.size()));
        EXPECT_EQ(std::wstring(out.data(), copied), joined.substr(0, copied));
    }
    store.Clear();
    EXPECT_EQ(store.TextLength(), 0u);
}
