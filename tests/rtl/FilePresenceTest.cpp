// The rule that tells a decoy that is gone from one whose drive, volume or
// share does not answer: each error code as a local and as a remote path
// meets it, and the roots whose answer the rule asks for.
#include "rtl/FilePresence.h"

#include <gtest/gtest.h>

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
    // Not in the table: the volume's kind decides.
    {"access denied", AccessDenied, kMissing, kOut},
    {"sharing violation", SharingViolation, kMissing, kOut},
    {"an error of no meaning here", 999999, kMissing, kOut},
};

}  // namespace

TEST(FilePresenceRule, EachErrorCountsAsGoneOrOutOfReach)
{
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PresenceOfError(c.error, false, true), c.local) << "error " << c.error << ", local";
        EXPECT_EQ(PresenceOfError(c.error, true, true), c.remote) << "error " << c.error << ", remote";
    }
}

TEST(FilePresenceRule, NotFoundIsAMissOnlyWhereTheRootAnswers)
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
    // No other error asks for the root: a silent root does not turn a miss
    // into no alarm.
    for (const ErrorCase& c : kErrorCases) {
        if (c.error == PathNotFound || c.error == FileNotFound)
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_NE(MeaningOfError(c.error), ErrorMeaning::GoneIfRootAnswers);
        EXPECT_EQ(PresenceOfError(c.error, false, false), c.local);
        EXPECT_EQ(PresenceOfError(c.error, true, false), c.remote);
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
        {L"\\\\?\\Volume{0b1c}\\decoy.docx", L"", false},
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
