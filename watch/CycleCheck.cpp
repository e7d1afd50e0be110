#include "watch/CycleCheck.h"

#include "watch/AlarmMemory.h"

#include <optional>
#include <utility>

CycleOutcome TCycleCheck::Run(const std::vector<std::wstring>& paths, TShareTests& shareTests, const Tell& tell)
{
    std::vector<std::wstring> local, onShares;
    for (const std::wstring& path : paths)
        (shareRoots_.IsOnShare(path) ? onShares : local).push_back(path);
    if (!onShares.empty())
        shareTests.Start(onShares);

    CycleOutcome outcome;
    for (const std::wstring& path : local) {
        FilePresence presence = DecoyPresence(path);
        // Its letter does not answer: is it only the letter that went? The
        // volume it was on answers for it then, gone or there.
        if (presence == FilePresence::OutOfReach)
            if (const std::wstring onVolume = shareRoots_.OnVolume(path); !onVolume.empty())
                presence = DecoyPresence(onVolume);
        Take(path, presence, outcome, tell);
    }
    if (!onShares.empty()) {
        const std::vector<std::optional<FilePresence>> results = shareTests.Results(onShares, kShareWaitMilliseconds);
        for (size_t i = 0; i < onShares.size(); ++i) {
            if (results[i])
                Take(onShares[i], *results[i], outcome, tell);
            else
                reach_.Keep(onShares[i]);
        }
    }
    reach_.EndCycle();
    if (!outcome.heldBack.empty())
        ForgetAlarmed(outcome.heldBack);
    return outcome;
}

// One start of the shutdown a check: with a whole folder encrypted, one a
// miss would be thousands of processes holding up the check and competing
// with the shutdown itself.
void TCycleCheck::Take(const std::wstring& path, FilePresence presence, CycleOutcome& outcome, const Tell& tell)
{
    if (held_.count(path)) {
        TakeHeld(path, presence, outcome, tell);
        return;
    }
    switch (reach_.Note(path, presence)) {
    case ReachChange::WentOutOfReach:
        outcome.outOfReach.push_back(path);
        tell(path, CycleFinding::OutOfReach);
        break;
    case ReachChange::CameBack:
        outcome.backInReach.push_back(path);
        tell(path, CycleFinding::BackInReach);
        break;
    case ReachChange::None:
        break;
    }
    if (presence != FilePresence::Missing)
        return;
    if (placed_->StillAlarms({path}).empty())
        return;  // a placed decoy that another copy of the program is removing
    if (outcome.missing.empty())
        outcome.actions = StopTheDamage(true);
    outcome.missing.push_back(path);
    tell(path, CycleFinding::Missing);
}

// A held decoy out of reach stays held, as it is: missing or back is
// known once its drive answers.
void TCycleCheck::TakeHeld(const std::wstring& path, FilePresence presence, CycleOutcome& outcome, const Tell& tell)
{
    if (presence == FilePresence::Present) {
        held_.erase(path);
        heldTold_.erase(path);
        outcome.heldBack.push_back(path);
    } else if (presence == FilePresence::Missing && heldTold_.insert(path).second) {
        outcome.held.push_back(path);
        tell(path, CycleFinding::Held);
    }
}

void TCycleCheck::Hold(const std::vector<std::wstring>& remembered)
{
    held_.insert(remembered.begin(), remembered.end());
}

void TCycleCheck::KeepHeldOnly(const std::vector<std::wstring>& remembered)
{
    const std::set<std::wstring> named(remembered.begin(), remembered.end());
    std::erase_if(held_, [&](const std::wstring& path) { return !named.count(path); });
    std::erase_if(heldTold_, [&](const std::wstring& path) { return !named.count(path); });
}

std::vector<std::wstring> TCycleCheck::Unheld(const std::vector<std::wstring>& paths) const
{
    std::vector<std::wstring> unheld;
    for (const std::wstring& path : paths)
        if (!held_.count(path))
            unheld.push_back(path);
    return unheld;
}

void TCycleCheck::LearnDrives(const std::vector<std::wstring>& paths)
{
    for (const std::wstring& path : paths)
        shareRoots_.IsOnShare(path);
}

void ReportCheck(AlarmFinder finder, const CycleOutcome& outcome)
{
    if (!outcome.missing.empty())
        ReportAlarm(finder, outcome.missing, outcome.actions);
    if (!outcome.outOfReach.empty())
        ReportOutOfReach(outcome.outOfReach);
    if (!outcome.backInReach.empty())
        ReportBackInReach(outcome.backInReach);
    if (!outcome.held.empty())
        ReportAlarmHeld(outcome.held);
}
