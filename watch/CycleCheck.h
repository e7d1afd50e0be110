// One existence check of every watched path, as the window's monitoring
// cycle and the guard service's 3-second check make it: each path missing
// is an alarm, the first of the check freezing what could be encrypting and
// starting the shutdown before anything is told; a path whose drive,
// volume or share does not answer is no alarm, and its going out of reach
// and its return are told once each.
#pragma once

#include "rtl/FilePresence.h"
#include "watch/Alarm.h"
#include "watch/EventLog.h"
#include "watch/PlacedWatch.h"
#include "watch/Reach.h"
#include "watch/ShareTests.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Held: a decoy an earlier alarm found missing, missing still at a start
// (watch/AlarmMemory.h), told once.
enum class CycleFinding { Missing, OutOfReach, BackInReach, Held };

// What one check found, for its records.
struct CycleOutcome {
    std::vector<std::wstring> missing;
    AlarmActions actions;  // of the first miss
    std::vector<std::wstring> outOfReach, backInReach;
    // Held decoys missing, told the first time; held decoys present
    // again, forgotten by the memory and guarded from now on.
    std::vector<std::wstring> held, heldBack;
};

// The check's memory from one to the next: the paths out of reach, and
// which drive roots are shares.
class TCycleCheck {
public:
    // What the check tells as it goes, path by path in its order; a miss
    // after the alarm's first acts.
    using Tell = std::function<void(const std::wstring& path, CycleFinding finding)>;

    // The local paths are tested here, in their order, with DecoyPresence;
    // those on shares by the helpers of `shareTests`, begun first, and
    // their results taken after the local ones, within a bound. A share's
    // result that comes later is taken by the next check.
    CycleOutcome Run(const std::vector<std::wstring>& paths, TShareTests& shareTests, const Tell& tell);

    // Asks the kinds of the paths' drives now, while nothing is frozen
    // (watch/Reach.h): when the paths are handed over.
    void LearnDrives(const std::vector<std::wstring>& paths);

    // At a start: the decoys the alarm memory names are held. A held
    // decoy's absence is no alarm (the computer was shut down for it
    // before); once present it is guarded again.
    void Hold(const std::vector<std::wstring>& remembered);
    // As the memory stands now: a decoy it no longer names is guarded.
    void KeepHeldOnly(const std::vector<std::wstring>& remembered);
    // The paths without the held ones: what the change watcher watches.
    std::vector<std::wstring> Unheld(const std::vector<std::wstring>& paths) const;

    // Which of the paths are the program's placed decoys: each missing is
    // an alarm only while the stored list holds it (watch/PlacedWatch.h).
    // The change watcher's alarm asks the same.
    void LearnPlaced(const std::vector<std::wstring>& placed) { placed_->Learn(placed); }
    std::shared_ptr<const TPlacedWatch> Placed() const { return placed_; }

    // How long a check waits for the tests of its shares, after the local
    // ones: a share that does not answer costs a check this once, and
    // nothing while its helper still waits for the network.
    static constexpr DWORD kShareWaitMilliseconds = 300;

private:
    void Take(const std::wstring& path, FilePresence presence, CycleOutcome& outcome, const Tell& tell);
    void TakeHeld(const std::wstring& path, FilePresence presence, CycleOutcome& outcome, const Tell& tell);

    std::set<std::wstring> held_, heldTold_;
    std::shared_ptr<TPlacedWatch> placed_ = std::make_shared<TPlacedWatch>();

    ReachTracker reach_;
    ShareRoots shareRoots_;
};

// The check's records: one alarm record naming its misses, written once its
// shutdown started, the paths gone out of reach or back, and the held
// decoys found missing.
void ReportCheck(AlarmFinder finder, const CycleOutcome& outcome);
