// The rule that tells a decoy that is gone from one whose drive, volume or
// share does not answer: each error code as a local and as a remote path
// meets it, and the roots whose answer the rule asks for.
#include "rtl/FilePresence.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

static void PrintTo(FilePresence presence, std::ostream* out)
{
    *out << (presence == FilePresence::Present ? "Present" : presence == FilePresence::Missing ? "Missing" : "OutOfReach");
}

namespace {

using namespace SystemError;
constexpr FilePresence kMissing = FilePresence::Missing;
constexpr FilePresence kOut = FilePresence::OutOfReach;

struct ErrorCase {
    const char* name;
    std::uint32_t error;
    FilePresence local;   // on a local volume whose root answers
    FilePresence remote;  // on a share whose root answers
};

const ErrorCase kErrorCases[] = {
    // The volume or share looked and the file is not there.
    {"not found", FileNotFound, kMissing, kMissing},
    {"invalid name", InvalidName, kMissing, kMissing},
    {"bad path name", BadPathname, kMissing, kMissing},
    {"name too long", FilenameExcedRange, kMissing, kMissing},
    {"a folder of the path is a file", Directory, kMissing, kMissing},
    {"delete pending", DeletePending, kMissing, kMissing},
    {"loop of links", CantResolveFilename, kMissing, kMissing},
    {"path not found below a root that answers", PathNotFound, kMissing, kMissing},
    // The drive or its volume did not answer.
    {"drive does not exist", InvalidDrive, kOut, kOut},
    {"unit not found", BadUnit, kOut, kOut},
    {"not ready", NotReady, kOut, kOut},
    {"device not functioning", GenFailure, kOut, kOut},
    {"wrong disk", WrongDisk, kOut, kOut},
    {"device does not exist", DevNotExist, kOut, kOut},
    {"volume not recognised", UnrecognizedVolume, kOut, kOut},
    {"volume changed under the path", FileInvalid, kOut, kOut},
    {"media changed", MediaChanged, kOut, kOut},
    {"no media in drive", NoMediaInDrive, kOut, kOut},
    {"I/O device error", IoDevice, kOut, kOut},
    {"device not connected", DeviceNotConnected, kOut, kOut},
    {"device removed", DeviceRemoved, kOut, kOut},
    {"device not available", DeviceNotAvailable, kOut, kOut},
    // The network, the server or the share did not answer.
    {"remote computer not listening", RemNotList, kOut, kOut},
    {"network path not found", BadNetpath, kOut, kOut},
    {"network busy", NetworkBusy, kOut, kOut},
    {"bad network response", BadNetResp, kOut, kOut},
    {"unexpected network error", UnexpNetErr, kOut, kOut},
    {"network name deleted", NetnameDeleted, kOut, kOut},
    {"network access denied", NetworkAccessDenied, kOut, kOut},
    {"network resource of the wrong type", BadDevType, kOut, kOut},
    {"network name not found", BadNetName, kOut, kOut},
    {"request not accepted", ReqNotAccep, kOut, kOut},
    {"semaphore time-out", SemTimeout, kOut, kOut},
    {"session cancelled", VcDisconnected, kOut, kOut},
    {"bad device", BadDevice, kOut, kOut},
    {"connection unavailable", ConnectionUnavail, kOut, kOut},
    {"no network or bad path", NoNetOrBadPath, kOut, kOut},
    {"credential conflict", SessionCredentialConflict, kOut, kOut},
    {"no network", NoNetwork, kOut, kOut},
    {"connection refused", ConnectionRefused, kOut, kOut},
    {"network unreachable", NetworkUnreachable, kOut, kOut},
    {"host unreachable", HostUnreachable, kOut, kOut},
    {"connection aborted", ConnectionAborted, kOut, kOut},
    {"logon failure", LogonFailure, kOut, kOut},
    {"time-out", Timeout, kOut, kOut},
    {"network connection does not exist", NotConnected, kOut, kOut},
    // Not in the table: gone, as the share's root answers (a deny entry
    // set on the decoy by the share's owner).
    {"access denied", AccessDenied, kMissing, kMissing},
    {"sharing violation", SharingViolation, kMissing, kMissing},
    {"an error of no meaning here", 999999, kMissing, kMissing},
};

bool IsUnknown(std::uint32_t error) { return MeaningOfError(error) == ErrorMeaning::Unknown; }

}  // namespace

TEST(FilePresenceRule, EachErrorCountsAsGoneOrOutOfReach)
{
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PresenceOfError(c.error, false, true), c.local) << "error " << c.error << ", local";
        EXPECT_EQ(PresenceOfError(c.error, true, true), c.remote) << "error " << c.error << ", remote";
    }
}

TEST(FilePresenceRule, NotFoundAndARefusalOfAShareAreAMissOnlyWhereTheRootAnswers)
{
    // Windows gives "path not found" both for a folder gone from a drive and
    // for a drive letter that no longer exists; Wine gives "file not found"
    // for a file on a letter that no longer exists.
    for (const std::uint32_t error : {FileNotFound, PathNotFound}) {
        SCOPED_TRACE(testing::Message() << "error " << error);
        EXPECT_EQ(MeaningOfError(error), ErrorMeaning::GoneIfRootAnswers);
        EXPECT_EQ(PresenceOfError(error, false, false), kOut);
        EXPECT_EQ(PresenceOfError(error, true, false), kOut);
    }
    // A share that refuses the decoy is out of reach only where its root
    // does not answer either.
    for (const std::uint32_t error : {AccessDenied, SharingViolation, 999999u}) {
        SCOPED_TRACE(testing::Message() << "error " << error);
        EXPECT_TRUE(IsUnknown(error));
        EXPECT_EQ(PresenceOfError(error, true, false), kOut);
        EXPECT_EQ(PresenceOfError(error, false, false), kMissing) << "a local volume's refusal is its answer";
    }
    // No other error asks for the root: a silent root does not turn a miss
    // into no alarm.
    for (const ErrorCase& c : kErrorCases) {
        if (c.error == PathNotFound || c.error == FileNotFound || IsUnknown(c.error))
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_NE(MeaningOfError(c.error), ErrorMeaning::GoneIfRootAnswers);
        EXPECT_EQ(PresenceOfError(c.error, false, false), c.local);
        EXPECT_EQ(PresenceOfError(c.error, true, false), c.remote);
    }
}

namespace {

// A file system of a table: what each query answers for each path. A path
// the table does not name is not found.
class TableFileSystem final : public PathQueries {
public:
    std::map<std::wstring, PathAnswer> attributes, entries, targets;
    bool remote = false;

    PathAnswer Attributes(const std::wstring& path) override { return Find(attributes, path); }
    PathAnswer Entry(const std::wstring& path) override { return Find(entries, path); }
    PathAnswer OpenTarget(const std::wstring& path) override
    {
        ++opened;
        return Find(targets, path);
    }
    bool IsRemote(const std::wstring&) override { return remote; }
    int opened = 0;

private:
    static PathAnswer Find(const std::map<std::wstring, PathAnswer>& table, const std::wstring& path)
    {
        const auto found = table.find(path);
        return found != table.end() ? found->second : PathAnswer{false, 0, 0, FileNotFound, false};
    }
};

constexpr std::uint32_t kArchive = 0x20, kFolder = FileAttribute::Directory, kReparse = FileAttribute::ReparsePoint;
constexpr std::uint32_t kRecallOnDataAccess = 0x400000;
// Reparse tags of winnt.h.
constexpr std::uint32_t kSymbolicLink = 0xA000000C, kJunction = 0xA0000003, kCloudFiles = 0x9000001A,
                        kDeduplicated = 0x80000013;
constexpr std::uint32_t kCloudProviderNotRunning = 362;  // ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING

PathAnswer Found(std::uint32_t attributes, std::uint32_t tag = 0) { return {true, attributes, tag, 0, false}; }
PathAnswer Fails(std::uint32_t error) { return {false, 0, 0, error, false}; }
PathAnswer DeletePendingAnswer() { return {false, 0, 0, AccessDenied, true}; }
const PathAnswer kNotAsked = Fails(FileNotFound);

struct QueryCase {
    const char* name;
    bool onShare;
    PathAnswer attributes, entry, target, root;
    FilePresence expected;
    bool opensTarget;
};

const PathAnswer kRootThere = Found(kFolder);
const PathAnswer kLinkAttributes = Found(kArchive | kReparse);

// Cases marked "Windows only" are answers that Wine does not give (no
// links made, no delete pending, no cloud files, no client for shares).
const QueryCase kQueryCases[] = {
    {"plain file", false, Found(kArchive), kNotAsked, kNotAsked, kRootThere, FilePresence::Present, false},
    {"folder", false, Found(kFolder), kNotAsked, kNotAsked, kRootThere, kMissing, false},
    // A link in the decoy's place: its own volume answered, so whatever
    // its target's error, the decoy is gone.
    {"Windows only: link to a server that does not answer", false, kLinkAttributes, Found(kReparse, kSymbolicLink),
     Fails(BadNetpath), kRootThere, kMissing, true},
    {"Windows only: link to an empty card reader's letter", false, kLinkAttributes, Found(kReparse, kSymbolicLink),
     Fails(NotReady), kRootThere, kMissing, true},
    {"Windows only: link on a share whose target refuses", true, kLinkAttributes, Found(kReparse, kSymbolicLink),
     Fails(AccessDenied), kRootThere, kMissing, true},
    {"Windows only: link to a gone drive letter", false, kLinkAttributes, Found(kReparse, kSymbolicLink),
     Fails(PathNotFound), kRootThere, kMissing, true},
    {"Windows only: junction whose target does not answer", false, kLinkAttributes, Found(kReparse, kJunction),
     Fails(DeviceNotConnected), kRootThere, kMissing, true},
    {"Windows only: link whose target is held open", false, kLinkAttributes, Found(kReparse, kSymbolicLink),
     Fails(SharingViolation), kRootThere, FilePresence::Present, true},
    {"Windows only: link whose target opens", false, kLinkAttributes, Found(kReparse, kSymbolicLink), Found(kArchive),
     kRootThere, FilePresence::Present, true},
    {"Windows only: reparse point whose entry cannot be read is followed as a link", false, kLinkAttributes,
     Fails(AccessDenied), Fails(BadNetpath), kRootThere, kMissing, true},
    // Any other reparse point is a plain file, never opened.
    {"Windows only: cloud placeholder whose provider does not run", false,
     Found(kArchive | kReparse | kRecallOnDataAccess), Found(kReparse | kRecallOnDataAccess, kCloudFiles),
     Fails(kCloudProviderNotRunning), kRootThere, FilePresence::Present, false},
    {"Windows only: deduplicated file", false, kLinkAttributes, Found(kReparse, kDeduplicated), Fails(999999),
     kRootThere, FilePresence::Present, false},
    // A delete pending answers access denied, and its entry is listed
    // until its last handle closes.
    {"Windows only: delete pending", false, DeletePendingAnswer(), Found(kArchive), kNotAsked, kRootThere, kMissing,
     false},
    {"Windows only: delete pending, told by the search", false, Fails(AccessDenied), DeletePendingAnswer(), kNotAsked,
     kRootThere, kMissing, false},
    {"refused but listed", false, Fails(AccessDenied), Found(kArchive), kNotAsked, kRootThere, FilePresence::Present,
     false},
    // A share: out of reach only where its root does not answer.
    {"Windows only: share whose root answers but refuses the decoy", true, Fails(AccessDenied), Fails(AccessDenied),
     kNotAsked, kRootThere, kMissing, false},
    {"Windows only: share whose root refuses too", true, Fails(AccessDenied), Fails(AccessDenied), kNotAsked,
     Fails(AccessDenied), kMissing, false},
    {"share whose root does not answer", true, Fails(AccessDenied), Fails(AccessDenied), kNotAsked, Fails(BadNetpath),
     kOut, false},
    {"share that is down", true, Fails(BadNetName), kNotAsked, kNotAsked, Fails(BadNetName), kOut, false},
    {"not found below a root that answers", false, Fails(PathNotFound), kNotAsked, kNotAsked, kRootThere, kMissing,
     false},
    {"not found, its drive letter gone", false, Fails(PathNotFound), kNotAsked, kNotAsked, Fails(PathNotFound), kOut,
     false},
};

}  // namespace

TEST(FilePresenceTest, EachAnswerOfTheQueries)
{
    for (const QueryCase& c : kQueryCases) {
        SCOPED_TRACE(c.name);
        const std::wstring root = c.onShare ? L"\\\\server\\share\\" : L"D:\\";
        const std::wstring decoy = root + L"decoys\\decoy.docx";
        TableFileSystem system;
        system.remote = c.onShare;
        system.attributes = {{decoy, c.attributes}, {root, c.root}};
        system.entries = {{decoy, c.entry}};
        system.targets = {{decoy, c.target}};
        EXPECT_EQ(TestFilePresenceWith(decoy, system), c.expected);
        EXPECT_EQ(system.opened != 0, c.opensTarget) << "opened " << system.opened << " times";
    }
}

TEST(FilePresenceRule, RootOfAPath)
{
    struct RootCase {
        const wchar_t* path;
        const wchar_t* root;
        bool unc;
    };
    const RootCase cases[] = {
        {L"C:\\Users\\me\\decoy.docx", L"C:\\", false},
        {L"q:\\decoy.docx", L"q:\\", false},
        {L"C:", L"C:\\", false},
        {L"\\\\server\\share\\01\\decoy.docx", L"\\\\server\\share\\", true},
        {L"\\\\server\\share", L"\\\\server\\share\\", true},
        {L"//server/share/decoy.docx", L"//server/share\\", true},
        {L"\\\\127.0.0.1\\x\\decoy.txt", L"\\\\127.0.0.1\\x\\", true},
        {L"\\\\server", L"", true},
        {L"\\\\server\\", L"", true},
        {L"\\\\?\\C:\\decoy.docx", L"\\\\?\\C:\\", false},
        {L"\\\\?\\UNC\\server\\share\\decoy.docx", L"\\\\?\\UNC\\server\\share\\", true},
        {L"\\\\?\\Volume{0b1c}\\decoy.docx", L"\\\\?\\Volume{0b1c}\\", false},
        {L"\\\\?\\Volume{0b1c", L"", false},
        {L"\\\\.\\C:\\decoy.docx", L"\\\\.\\C:\\", false},
        {L"decoy.docx", L"", false},
        {L"\\decoy.docx", L"", false},
        {L"", L"", false},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "path of " << std::wstring(c.path).size() << " units: case "
                                        << (&c - cases));
        EXPECT_EQ(PathRoot(c.path), c.root);
        EXPECT_EQ(IsUncPath(c.path), c.unc);
    }
}
