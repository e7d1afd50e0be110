// The decoding of change notices from buffers laid out as the system lays
// them out, and from buffers cut short or with offsets that lead astray.
// Plain code: the same cases run natively and under Wine.
#include "watch/NoticeDecoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Record {
    std::uint32_t next;  // 0: the last; kAligned: the record's own length, rounded up to 4
    std::u16string name;
    std::uint32_t nameBytes = kOwnLength;  // kOwnLength: the name's own
    static constexpr std::uint32_t kAligned = 0xFFFFFFFF;
    static constexpr std::uint32_t kOwnLength = 0xFFFFFFFF;
};

void Put(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, sizeof(value));
}

// The records one after the other, each at a DWORD boundary.
std::vector<unsigned char> Buffer(const std::vector<Record>& records)
{
    std::vector<unsigned char> bytes;
    for (const Record& record : records) {
        const std::size_t at = bytes.size();
        const std::size_t length = notice::kNameOffset + record.name.size() * sizeof(char16_t);
        const std::size_t aligned = (length + 3) / 4 * 4;
        bytes.resize(at + aligned, 0);
        Put(bytes, at, record.next == Record::kAligned ? static_cast<std::uint32_t>(aligned) : record.next);
        Put(bytes, at + 4, 1);  // FILE_ACTION_ADDED
        Put(bytes, at + 8,
            record.nameBytes == Record::kOwnLength ? static_cast<std::uint32_t>(record.name.size() * 2)
                                                   : record.nameBytes);
        std::memcpy(bytes.data() + at + notice::kNameOffset, record.name.data(), record.name.size() * 2);
    }
    return bytes;
}

struct DecodingCase {
    const char* name;
    std::vector<Record> records;
    std::size_t cut;  // bytes taken away from the end
    std::vector<std::wstring> expected;
};

}  // namespace

TEST(NoticeDecoding, GivesTheNamesInOrderAndStopsAtTheBuffersEnd)
{
    const DecodingCase cases[] = {
        {"OneNotice", {{0, u"a.docx"}}, 0, {L"a.docx"}},
        {"ThreeNotices",
         {{Record::kAligned, u"a.docx"}, {Record::kAligned, u"old"}, {0, u"new.locked"}},
         0,
         {L"a.docx", L"old", L"new.locked"}},
        {"TheSameNameTwice", {{Record::kAligned, u"a"}, {0, u"a"}}, 0, {L"a", L"a"}},
        {"ANameInChinese", {{0, u"\u6a94\u6848.txt"}}, 0, {L"\u6a94\u6848.txt"}},
        {"AnEmptyName", {{0, u""}}, 0, {L""}},
        {"TheLastRecordCutShort", {{Record::kAligned, u"a.docx"}, {0, u"bcdefgh"}}, 4, {L"a.docx"}},
        {"OnlyPartOfAHeader", {{0, u""}}, 1, {}},
        {"ANameLongerThanTheBuffer", {{0, u"a", 4000}}, 0, {}},
        {"ANameLengthThatWrapsAround", {{0, u"a", 0xFFFFFFF0}}, 0, {}},
        {"AnOffsetPastTheEnd", {{4000, u"a"}}, 0, {L"a"}},
        {"AnOffsetThatWrapsAround", {{0xFFFFFFF0, u"a"}, {0, u"b"}}, 0, {L"a"}},
    };
    for (const DecodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = Buffer(c.records);
        bytes.resize(bytes.size() - c.cut);
        EXPECT_EQ(DecodeNoticeNames(bytes.data(), bytes.size()), c.expected);
    }
    EXPECT_TRUE(DecodeNoticeNames(nullptr, 0).empty());
}

TEST(NoticeDecoding, ACompletionWithNoNamesIsALostBatch)
{
    struct Case {
        const char* name;
        std::uint32_t error, bytes;
        ReadCompletion expected;
    } const cases[] = {
        {"Notices", notice::kSuccess, 40, ReadCompletion::Names},
        {"ZeroBytesTheSystemsBufferOverflowed", notice::kSuccess, 0, ReadCompletion::Overflow},
        {"ErrorNotifyEnumDir", notice::kNotifyEnumDir, 0, ReadCompletion::Overflow},
        {"OperationAborted", 995, 0, ReadCompletion::Failed},
        {"AccessDenied", 5, 0, ReadCompletion::Failed},
        {"NetnameDeleted", 64, 0, ReadCompletion::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KindOfCompletion(c.error, c.bytes), c.expected);
    }
}
