#include "watch/Reach.h"

#include "rtl/SysUtils.h"
#include "rtl/TestSeam.h"

#include <cwctype>
#include <utility>

const wchar_t* const kMissVerdict = L" ==> 不存在！";
const wchar_t* const kOutOfReachVerdict = L" ==> 無法存取！";
const wchar_t* const kHeldVerdict = L" ==> 仍不存在，上次已因此關機，這次不再關機";
const wchar_t* const kBackInReachVerdict = L" ==> 已恢復存取";

std::wstring CyclePathLine(const std::wstring& cycleStamp, const std::wstring& path, const wchar_t* verdict)
{
    return cycleStamp + L"  " + path + verdict;
}

ReachChange ReachTracker::Note(const std::wstring& path, FilePresence presence)
{
    if (presence == FilePresence::OutOfReach) {
        named_.insert(path);
        return outOfReach_.insert(path).second ? ReachChange::WentOutOfReach : ReachChange::None;
    }
    // Most cycles find everything in reach: nothing to look up or keep.
    if (outOfReach_.empty())
        return ReachChange::None;
    return outOfReach_.erase(path) ? ReachChange::CameBack : ReachChange::None;
}

void ReachTracker::Keep(const std::wstring& path)
{
    if (outOfReach_.count(path))
        named_.insert(path);
}

void ReachTracker::EndCycle()
{
    // Only the paths out of reach are named: the others have nothing to forget.
    for (auto path = outOfReach_.begin(); path != outOfReach_.end();)
        path = named_.count(*path) ? std::next(path) : outOfReach_.erase(path);
    named_.clear();
}

namespace {

// "D:\" of a plain drive letter's root, by its letter's place; -1 for any
// other root.
int DriveIndex(const std::wstring& root)
{
    if (root.size() != 3)
        return -1;
    const wchar_t letter = static_cast<wchar_t>(towupper(root[0]));
    return letter >= L'A' && letter <= L'Z' ? letter - L'A' : -1;
}

}  // namespace

ShareRoots::Kind ShareRoots::KindOf(const std::wstring& root)
{
    switch (GetDriveTypeW(root.c_str())) {
    case DRIVE_REMOTE: return Kind::Share;
    case DRIVE_UNKNOWN:
    case DRIVE_NO_ROOT_DIR: return Kind::NotAsked;  // no answer yet: local this time
    case DRIVE_FIXED:
        if (const int drive = DriveIndex(root); drive >= 0) {
            wchar_t volume[MAX_PATH] = {};
            if (GetVolumeNameForVolumeMountPointW(root.c_str(), volume, MAX_PATH))
                volumes_[drive] = volume;
        }
        return Kind::Local;
    default: return Kind::Local;
    }
}

bool ShareRoots::IsOnShare(const std::wstring& path)
{
    if (IsUncPath(path))
        return true;
    const std::wstring root = PathRoot(path);
    if (root.empty())
        return false;
    // A plain drive letter, as nearly every decoy's path begins: no look-up by text.
    const int drive = DriveIndex(root);
    Kind& kind = drive >= 0 ? drives_[drive] : roots_[root];
    if (kind == Kind::NotAsked)
        kind = KindOf(root);
    return kind == Kind::Share;
}

std::wstring ShareRoots::OnVolume(const std::wstring& path) const
{
    const std::wstring root = PathRoot(path);
    const int drive = DriveIndex(root);
    if (drive < 0 || volumes_[drive].empty())
        return std::wstring();
    return volumes_[drive] + path.substr(root.size());
}

namespace {

TestSeam<PresenceTest>& Seam()
{
    static TestSeam<PresenceTest> seam;
    return seam;
}

}  // namespace

FilePresence DecoyPresence(const std::wstring& path)
{
    FilePresence presence = FilePresence::Present;
    Seam().With([&](const PresenceTest& replacement) {
        presence = replacement ? replacement(path) : TestFilePresence(path);
    });
    return presence;
}

void SetDecoyPresenceTest(PresenceTest test) { Seam().Set(std::move(test)); }
