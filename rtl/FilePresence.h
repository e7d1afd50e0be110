// The rule that reads an error of the file system's calls on a path as
// "gone" or as "out of reach". It makes no Windows call, so the error codes
// are the system's documented numbers, named here; the Windows build checks
// each number against <winerror.h>.
#pragma once

#include <cstdint>
#include <string>

// What an existence test found: the path names a present file; the path's
// volume or share answered and it is not there (or is a folder, a dead
// link ...); or its drive, volume, share or server did not answer, so
// nothing is known.
enum class FilePresence { Present, Missing, OutOfReach };

// What an error code alone says of the path it came from.
enum class ErrorMeaning {
    Gone,               // the volume or share answered: not there
    GoneIfRootAnswers,  // not there, or its drive letter or volume is gone
    RootSilent,         // the drive, volume, share or server did not answer
    Unknown,            // not in the table (access denied and the like)
};
ErrorMeaning MeaningOfError(std::uint32_t error);

// How an error of GetFileAttributesW / FindFirstFileW / CreateFileW on a
// path counts, for a local or a remote path. `rootAnswers` (whether the
// path's drive root or \\server\share answers a test of its own) is read
// for an error of GoneIfRootAnswers, and for an unknown error of a remote
// path: a share whose root answers but refuses the decoy (a deny entry set
// by its owner) has lost it; only a root that does not answer is out of
// reach. An unknown error of a local volume counts as missing.
FilePresence PresenceOfError(std::uint32_t error, bool remote, bool rootAnswers);

// What one query of the file system answered about a path.
struct PathAnswer {
    bool ok = false;
    std::uint32_t attributes = 0;  // of the file, when ok
    std::uint32_t reparseTag = 0;  // of a directory entry that is a reparse point
    std::uint32_t error = 0;       // when not ok
    bool deletePending = false;    // when not ok: the system's own status says its delete is pending
};

// The queries the existence test makes: of the file system on Windows, of
// a table in a test.
class PathQueries {
public:
    // GetFileAttributesW.
    virtual PathAnswer Attributes(const std::wstring& path) = 0;
    // FindFirstFileW of exactly that path: its directory entry.
    virtual PathAnswer Entry(const std::wstring& path) = 0;
    // CreateFileW for reading with read sharing, links followed.
    virtual PathAnswer OpenTarget(const std::wstring& path) = 0;
    // A UNC path or a network drive letter.
    virtual bool IsRemote(const std::wstring& path) = 0;

protected:
    ~PathQueries() = default;
};

// The existence test, step by step, each step a query:
// - the attributes: a plain file is present, a folder missing;
// - failing with an error of the table, the rule of PresenceOfError;
//   failing otherwise (access denied and the like), the directory entry
//   decides; a delete pending, though the entry is still listed until its
//   last handle closes, is gone;
// - a reparse point that is a link (a name surrogate: symbolic link,
//   junction) is present when its target opens or is held open by another
//   program, and gone on any other failure: the link's own volume answered,
//   so no error of its target makes the decoy out of reach;
// - any other reparse point (cloud placeholders, deduplicated files) is a
//   plain file: opening it could wake its provider, or fail for want of it.
FilePresence TestFilePresenceWith(const std::wstring& path, PathQueries& queries);

// The answer of a root's own attributes query, as the rule reads it: a
// folder there, or a refusal (the volume or server answered and said no).
bool RootAnswered(const PathAnswer& root);

// The documented attribute bits and the reparse tags' mark the test reads.
namespace FileAttribute {
inline constexpr std::uint32_t Directory = 0x10;
inline constexpr std::uint32_t ReparsePoint = 0x400;
}  // namespace FileAttribute
// The bit of a reparse tag that marks a name surrogate: a link to another
// name (IsReparseTagNameSurrogate).
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;

// The root of a full path, with its closing backslash: "C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\", "\\?\Volume{...}\"; empty for a path with
// no root of its own.
std::wstring PathRoot(const std::wstring& path);

// Whether the path's form alone makes it remote (a UNC path); a drive
// letter's kind is for the system to say.
bool IsUncPath(const std::wstring& path);

// The documented codes the rule reads (System Error Codes).
namespace SystemError {
inline constexpr std::uint32_t FileNotFound = 2;
inline constexpr std::uint32_t PathNotFound = 3;
inline constexpr std::uint32_t AccessDenied = 5;
inline constexpr std::uint32_t InvalidDrive = 15;
inline constexpr std::uint32_t BadUnit = 20;
inline constexpr std::uint32_t NotReady = 21;
inline constexpr std::uint32_t GenFailure = 31;
inline constexpr std::uint32_t SharingViolation = 32;
inline constexpr std::uint32_t WrongDisk = 34;
inline constexpr std::uint32_t RemNotList = 51;
inline constexpr std::uint32_t BadNetpath = 53;
inline constexpr std::uint32_t NetworkBusy = 54;
inline constexpr std::uint32_t DevNotExist = 55;
inline constexpr std::uint32_t BadNetResp = 58;
inline constexpr std::uint32_t UnexpNetErr = 59;
inline constexpr std::uint32_t NetnameDeleted = 64;
inline constexpr std::uint32_t NetworkAccessDenied = 65;
inline constexpr std::uint32_t BadDevType = 66;
inline constexpr std::uint32_t BadNetName = 67;
inline constexpr std::uint32_t ReqNotAccep = 71;
inline constexpr std::uint32_t SemTimeout = 121;
inline constexpr std::uint32_t InvalidName = 123;
inline constexpr std::uint32_t BadPathname = 161;
inline constexpr std::uint32_t FilenameExcedRange = 206;
inline constexpr std::uint32_t VcDisconnected = 240;
inline constexpr std::uint32_t Directory = 267;
inline constexpr std::uint32_t DeletePending = 303;
inline constexpr std::uint32_t UnrecognizedVolume = 1005;
inline constexpr std::uint32_t FileInvalid = 1006;
inline constexpr std::uint32_t MediaChanged = 1110;
inline constexpr std::uint32_t NoMediaInDrive = 1112;
inline constexpr std::uint32_t IoDevice = 1117;
inline constexpr std::uint32_t DeviceNotConnected = 1167;
inline constexpr std::uint32_t BadDevice = 1200;
inline constexpr std::uint32_t ConnectionUnavail = 1201;
inline constexpr std::uint32_t NoNetOrBadPath = 1203;
inline constexpr std::uint32_t SessionCredentialConflict = 1219;
inline constexpr std::uint32_t NoNetwork = 1222;
inline constexpr std::uint32_t ConnectionRefused = 1225;
inline constexpr std::uint32_t NetworkUnreachable = 1231;
inline constexpr std::uint32_t HostUnreachable = 1232;
inline constexpr std::uint32_t ConnectionAborted = 1236;
inline constexpr std::uint32_t LogonFailure = 1326;
inline constexpr std::uint32_t Timeout = 1460;
inline constexpr std::uint32_t DeviceRemoved = 1617;
inline constexpr std::uint32_t CantResolveFilename = 1921;
inline constexpr std::uint32_t NotConnected = 2250;
inline constexpr std::uint32_t DeviceNotAvailable = 4319;
}  // namespace SystemError
