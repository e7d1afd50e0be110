#include "rtl/FilePresence.h"

namespace {

struct ErrorRow {
    std::uint32_t error;
    ErrorMeaning meaning;
};

using namespace SystemError;
constexpr ErrorMeaning kGone = ErrorMeaning::Gone;
constexpr ErrorMeaning kSilent = ErrorMeaning::RootSilent;

const ErrorRow kErrorTable[] = {
    // The volume or share looked and found nothing, or nothing a file can be.
    {InvalidName, kGone},
    {BadPathname, kGone},
    {FilenameExcedRange, kGone},
    {Directory, kGone},            // a folder of the path is a file
    {DeletePending, kGone},
    {CantResolveFilename, kGone},  // a loop of links
    // Also what a drive letter that no longer exists gives: "path not
    // found" on Windows, "file not found" on Wine, and on both a letter
    // whose volume is gone.
    {FileNotFound, ErrorMeaning::GoneIfRootAnswers},
    {PathNotFound, ErrorMeaning::GoneIfRootAnswers},
    // The drive or its volume did not answer.
    {InvalidDrive, kSilent},
    {BadUnit, kSilent},
    {NotReady, kSilent},
    {GenFailure, kSilent},
    {WrongDisk, kSilent},
    {DevNotExist, kSilent},
    {UnrecognizedVolume, kSilent},
    {FileInvalid, kSilent},  // the volume was changed or removed under the path
    {MediaChanged, kSilent},
    {NoMediaInDrive, kSilent},
    {IoDevice, kSilent},
    {DeviceNotConnected, kSilent},
    {DeviceRemoved, kSilent},
    {DeviceNotAvailable, kSilent},
    // The network, the server or the share did not answer, or would not
    // let the program look.
    {RemNotList, kSilent},
    {BadNetpath, kSilent},
    {NetworkBusy, kSilent},
    {BadNetResp, kSilent},
    {UnexpNetErr, kSilent},
    {NetnameDeleted, kSilent},
    {NetworkAccessDenied, kSilent},
    {BadDevType, kSilent},
    {BadNetName, kSilent},
    {ReqNotAccep, kSilent},
    {SemTimeout, kSilent},
    {VcDisconnected, kSilent},
    {BadDevice, kSilent},
    {ConnectionUnavail, kSilent},
    {NoNetOrBadPath, kSilent},
    {SessionCredentialConflict, kSilent},
    {NoNetwork, kSilent},
    {ConnectionRefused, kSilent},
    {NetworkUnreachable, kSilent},
    {HostUnreachable, kSilent},
    {ConnectionAborted, kSilent},
    {LogonFailure, kSilent},
    {Timeout, kSilent},
    {NotConnected, kSilent},
};

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The end of the share in "server\share..." from `start`, or npos.
size_t EndOfShare(const std::wstring& path, size_t start)
{
    size_t end = start;
    for (int part = 0; part < 2; ++part) {
        const size_t begin = end;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (end == begin)
            return std::wstring::npos;
        if (part == 0) {
            if (end == path.size())
                return std::wstring::npos;
            ++end;
        }
    }
    return end;
}

bool IsDriveAt(const std::wstring& path, size_t at)
{
    return path.size() > at + 1 && path[at + 1] == L':' &&
           ((path[at] >= L'A' && path[at] <= L'Z') || (path[at] >= L'a' && path[at] <= L'z'));
}

}  // namespace

ErrorMeaning MeaningOfError(std::uint32_t error)
{
    for (const ErrorRow& row : kErrorTable)
        if (row.error == error)
            return row.meaning;
    return ErrorMeaning::Unknown;
}

FilePresence PresenceOfError(std::uint32_t error, bool remote, bool rootAnswers)
{
    switch (MeaningOfError(error)) {
    case ErrorMeaning::Gone:
        return FilePresence::Missing;
    case ErrorMeaning::GoneIfRootAnswers:
        return rootAnswers ? FilePresence::Missing : FilePresence::OutOfReach;
    case ErrorMeaning::RootSilent:
        return FilePresence::OutOfReach;
    case ErrorMeaning::Unknown:
        break;
    }
    return remote && !rootAnswers ? FilePresence::OutOfReach : FilePresence::Missing;
}

bool RootAnswered(const PathAnswer& root)
{
    return root.ok ? (root.attributes & FileAttribute::Directory) != 0 : root.error == SystemError::AccessDenied;
}

namespace {

// How an error of a query on `path` counts; the path's root and kind are
// asked only where the rule needs their answer (under Wine the kind of a
// drive is asked of the mount manager, a process that an alarm's freeze stops).
FilePresence PresenceOfErrorOn(const std::wstring& path, std::uint32_t error, PathQueries& queries)
{
    const ErrorMeaning meaning = MeaningOfError(error);
    const bool remote = meaning == ErrorMeaning::Unknown && queries.IsRemote(path);
    bool rootAnswers = true;
    if (meaning == ErrorMeaning::GoneIfRootAnswers || remote) {
        const std::wstring root = PathRoot(path);
        rootAnswers = root.empty() || RootAnswered(queries.Attributes(root));  // a relative path: the current folder's
    }
    return PresenceOfError(error, remote, rootAnswers);
}

bool IsFolder(std::uint32_t attributes) { return (attributes & FileAttribute::Directory) != 0; }

}  // namespace

FilePresence TestFilePresenceWith(const std::wstring& path, PathQueries& queries)
{
    const PathAnswer attributes = queries.Attributes(path);
    if (!attributes.ok) {
        if (attributes.deletePending)
            return FilePresence::Missing;
        if (MeaningOfError(attributes.error) != ErrorMeaning::Unknown)
            return PresenceOfErrorOn(path, attributes.error, queries);
        // Access denied and the like: the directory entry may still be there.
        const PathAnswer entry = queries.Entry(path);
        if (!entry.ok)
            return entry.deletePending ? FilePresence::Missing : PresenceOfErrorOn(path, entry.error, queries);
        return IsFolder(entry.attributes) ? FilePresence::Missing : FilePresence::Present;
    }
    if ((attributes.attributes & FileAttribute::ReparsePoint) == 0 || IsFolder(attributes.attributes))
        return IsFolder(attributes.attributes) ? FilePresence::Missing : FilePresence::Present;
    // A reparse point: only a link is followed. Where its entry cannot be
    // read, it is taken for one.
    const PathAnswer entry = queries.Entry(path);
    if (entry.ok && (entry.reparseTag & kReparseTagNameSurrogate) == 0)
        return FilePresence::Present;
    const PathAnswer target = queries.OpenTarget(path);
    return target.ok || target.error == SystemError::SharingViolation ? FilePresence::Present : FilePresence::Missing;
}

std::wstring PathRoot(const std::wstring& path)
{
    size_t uncStart = std::wstring::npos;
    if (StartsWith(path, L"\\\\?\\UNC\\"))
        uncStart = 8;
    else if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) {
        if (IsDriveAt(path, 4))
            return path.substr(0, 6) + L"\\";
        // A volume by its name, "\\?\Volume{...}\": reached whatever letter it has.
        const size_t close = path.find(L"}\\", 4);
        if (StartsWith(path, L"\\\\?\\Volume{") && close != std::wstring::npos)
            return path.substr(0, close + 2);
        return std::wstring();
    } else if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
        uncStart = 2;
    if (uncStart != std::wstring::npos) {
        const size_t end = EndOfShare(path, uncStart);
        return end == std::wstring::npos ? std::wstring() : path.substr(0, end) + L"\\";
    }
    if (IsDriveAt(path, 0))
        return path.substr(0, 2) + L"\\";
    return std::wstring();
}

bool IsUncPath(const std::wstring& path)
{
    if (StartsWith(path, L"\\\\?\\UNC\\"))
        return true;
    if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\"))
        return false;
    return path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}
