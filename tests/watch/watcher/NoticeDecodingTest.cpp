// The decoding of change notices from buffers laid out as the system lays
// them out, and from buffers cut short or with offsets that lead astray.
// Plain code: the same cases run natively and under Wine.
#include "watch/watcher/NoticeDecoding.h"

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
        {"ANameThatRunsIntoTheNextRecord", {{Record::kAligned, u"a.docx", 40}, {0, u"b"}}, 0, {}},
        {"AnOffsetInsideTheHeader", {{4, u"a"}, {0, u"b"}}, 0, {}},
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

// Overflow comes as zero bytes or as a failed read with
// ERROR_NOTIFY_ENUM_DIR: either way the folder is tested whole and read on.
// A folder deleted while open (its handle now in "\$Extend\$Deleted") has
// every read refused with access denied: it is tested whole and let go of,
// never read again. Wine keeps no such folder, so this is where it shows.
TEST(NoticeDecoding, WhatTheWatcherDoesAfterACompletion)
{
    constexpr std::wstring_view zombie = L"\\Device\\HarddiskVolume3\\$Extend\\$Deleted\\0A000000000B29FF4E0BC0E2";
    constexpr std::wstring_view live = L"\\Device\\HarddiskVolume3\\Users\\me\\Documents\\01";
    constexpr NextStep readOn{true, false, false}, lost{true, true, true}, gone{false, true, true};
    struct Case {
        const char* name;
        std::uint32_t error, bytes;
        std::wstring_view finalPath;
        ReadCompletion completion;
        NextStep step;
    } const cases[] = {
        {"Notices", notice::kSuccess, 40, live, ReadCompletion::Names, readOn},
        {"ZeroBytesTheSystemsBufferOverflowed", notice::kSuccess, 0, live, ReadCompletion::Overflow, lost},
        {"ErrorNotifyEnumDir", notice::kNotifyEnumDir, 0, live, ReadCompletion::Overflow, lost},
        {"AccessDeniedInDeletedFiles", notice::kAccessDenied, 0, zombie, ReadCompletion::FolderGone, gone},
        {"AccessDeniedInDeletedFilesInOtherCase", notice::kAccessDenied, 0,
         L"\\Device\\HarddiskVolume3\\$EXTEND\\$deleted\\0A00", ReadCompletion::FolderGone, gone},
        {"AccessDeniedElsewhere", notice::kAccessDenied, 0, live, ReadCompletion::Failed, lost},
        {"AccessDeniedWhereTheFinalPathIsNotKnown", notice::kAccessDenied, 0, L"", ReadCompletion::Failed, lost},
        {"AFolderNamedLikeItButNotTheVolumes", notice::kAccessDenied, 0,
         L"\\Device\\HarddiskVolume3\\Users\\$Extend\\$DeletedFiles\\x", ReadCompletion::Failed, lost},
        {"AFolderOfThatNameFurtherDown", notice::kAccessDenied, 0,
         L"\\Device\\HarddiskVolume3\\Users\\$Extend\\$Deleted\\x", ReadCompletion::Failed, lost},
        {"AnotherErrorInDeletedFiles", 995, 0, zombie, ReadCompletion::Failed, lost},
        {"NetnameDeleted", 64, 0, L"", ReadCompletion::Failed, lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadCompletion completion = KindOfCompletion(c.error, c.bytes, c.finalPath);
        EXPECT_EQ(completion, c.completion);
        const NextStep step = StepAfter(completion);
        EXPECT_EQ(step.readAgain, c.step.readAgain);
        EXPECT_EQ(step.testWhole, c.step.testWhole);
        EXPECT_EQ(step.askForCycle, c.step.askForCycle);
    }
}
