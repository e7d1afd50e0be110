// Decoys out of reach in the cycle: a decoy whose drive, volume or share
// does not answer is no alarm. The cycle logs when it goes out of reach and
// when it is back, once each, and tests it again every cycle; once its root
// answers and it is gone, it is a miss as always.
#pragma once

#include "rtl/FilePresence.h"

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>

// A line of the cycle about one path: the cycle stamp, two blanks, the
// path as the grid or the slot holds it, and what the cycle found.
std::wstring CyclePathLine(const std::wstring& cycleStamp, const std::wstring& path, const wchar_t* verdict);
extern const wchar_t* const kMissVerdict;         // " ==> 不存在！"
extern const wchar_t* const kOutOfReachVerdict;   // " ==> 無法存取！"
extern const wchar_t* const kBackInReachVerdict;  // " ==> 已恢復存取"
// A decoy held at a start (watch/AlarmMemory.h).
extern const wchar_t* const kHeldVerdict;  // " ==> 仍不存在，上次已因此關機，這次不再關機"

// What one test of a path did to its reach.
enum class ReachChange { None, WentOutOfReach, CameBack };

// The paths found out of reach and not back yet. A path that no cycle names
// any more is forgotten: put on the list again later, it starts afresh.
class ReachTracker {
public:
    // The change that this result of the path makes. A path tested twice
    // in one cycle (a slot and a listed file) changes once.
    ReachChange Note(const std::wstring& path, FilePresence presence);
    // The cycle named the path but has no new result for it (its share is
    // still being tested): it stays as it was.
    void Keep(const std::wstring& path);
    // Forgets the paths that no Note named since the call before.
    void EndCycle();
    bool IsOutOfReach(const std::wstring& path) const { return outOfReach_.count(path) != 0; }

private:
    std::set<std::wstring> outOfReach_;
    std::set<std::wstring> named_;
};

// Whether paths lie on shares, asking the system once a drive root for the
// life of the object (the form's), first when the paths are handed over:
// a drive's kind does not change while its letter stands, and after an
// alarm the question may not be asked again, since under Wine the mount
// manager answers it and the freeze has stopped it. A root that does not
// answer yet counts as local and is asked again next time. A fixed drive's
// volume name is kept from then on too, so that a path whose letter was
// taken away (mountvol D: /D) can still be tested on its volume.
class ShareRoots {
public:
    bool IsOnShare(const std::wstring& path);
    // The path on its fixed drive's volume, "\\?\Volume{...}\decoys\a.docx"
    // for "D:\decoys\a.docx"; empty where no volume name is known.
    std::wstring OnVolume(const std::wstring& path) const;

private:
    enum class Kind : unsigned char { NotAsked, Local, Share };
    Kind KindOf(const std::wstring& root);
    std::array<Kind, 26> drives_{};  // by letter
    std::array<std::wstring, 26> volumes_;  // of the fixed drives, by letter
    std::map<std::wstring, Kind> roots_;
};

// The existence test of a decoy, for the cycle on the window's thread and
// for the watcher on its own: TestFilePresence, or the replacement a unit
// test put in its place.
FilePresence DecoyPresence(const std::wstring& path);
using PresenceTest = std::function<FilePresence(const std::wstring& path)>;
// Unit tests only: an empty test puts the real one back.
void SetDecoyPresenceTest(PresenceTest test);
