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
#include "watch/Reach.h"
#include "watch/ShareTests.h"

#include <functional>
#include <string>
#include <vector>

enum class CycleFinding { Missing, OutOfReach, BackInReach };

// What one check found, for its records.
struct CycleOutcome {
    std::vector<std::wstring> missing;
    AlarmActions actions;  // of the first miss
    std::vector<std::wstring> outOfReach, backInReach;
};

// The check's memory from one to the next: the paths out of reach, and
// which drive roots are shares.
class TCycleCheck {
public:
    // What the check tells as it goes, path by path in its order; a miss
    // after the alarm's first acts.
    using Tell = std::function<void(const std::wstring& path, CycleFinding finding)>;

    // The local paths are tested here, in their order, with CyclePresence;
    // those on shares by the helpers of `shareTests`, begun first, and
    // their results taken after the local ones, within a bound. A share's
    // result that comes later is taken by the next check.
    CycleOutcome Run(const std::vector<std::wstring>& paths, TShareTests& shareTests, const Tell& tell);

    // Asks the kinds of the paths' drives now, while nothing is frozen
    // (watch/Reach.h): when the paths are handed over.
    void LearnDrives(const std::vector<std::wstring>& paths);

    // How long a check waits for the tests of its shares, after the local
    // ones: a share that does not answer costs a check this once, and
    // nothing while its helper still waits for the network.
    static constexpr DWORD kShareWaitMilliseconds = 300;

private:
    void Take(const std::wstring& path, FilePresence presence, CycleOutcome& outcome, const Tell& tell);

    ReachTracker reach_;
    ShareRoots shareRoots_;
};

// The check's records: one alarm record naming its misses, written once its
// shutdown started, and the paths gone out of reach or back.
void ReportCheck(AlarmFinder finder, const CycleOutcome& outcome);
