// The monitoring cycle: every listed file and every file slot must still
// exist; each one that does not is logged and turns the banner into an
// alarm, and the first of a cycle freezes what could be encrypting and
// starts a forced shutdown. One whose drive, volume or share does not
// answer is no alarm: its going out of reach and its return get a line
// each (watch/Reach.h).
#include "app/Unit1.h"

#include "rtl/SysUtils.h"
#include "watch/Alarm.h"
#include "watch/AlarmMemory.h"
#include "watch/CycleCheck.h"
#include "watch/WatchedList.h"

#include <utility>

namespace {

constexpr const wchar_t* kListTitle = L" 檔案清單(不含隱藏檔、系統檔、資料夾)";

// Switches the timer on again however the cycle ends, so that an error in
// it can never leave monitoring silently off. A timer the system refuses
// gets the standard error report.
class TimerRestart {
public:
    explicit TimerRestart(TTimer& timer) : timer_(timer) { timer_.SetEnabled(false); }
    ~TimerRestart()
    {
        RunGuarded([this] { timer_.SetEnabled(true); });
    }
    TimerRestart(const TimerRestart&) = delete;
    TimerRestart& operator=(const TimerRestart&) = delete;

private:
    TTimer& timer_;
};

std::wstring MissLine(const std::wstring& cycleStamp, const std::wstring& path)
{
    return CyclePathLine(cycleStamp, path, kMissVerdict);
}

}  // namespace

void TForm1::ShowAlarm(const std::wstring& missLine)
{
    Memo1->Lines().Add(missLine);
    Button36->SetEnabled(true);
    Button36->SetCaption(L"中獎了，按這裡關機！");
}

// The paths a cycle tests, in its order: the listed files, then the
// filled file slots.
std::vector<std::wstring> TForm1::CyclePaths() const
{
    // A blank cell holds no file: the layout's initial rows reach here only
    // when start-up failed before the first rebuild.
    std::vector<std::wstring> listed, files;
    for (int row = 1; row < StringGrid1->RowCount(); ++row)
        listed.push_back(StringGrid1->Cells(1, row));
    for (TEdit* slot : FileSlots())
        files.push_back(slot->Text());
    return CheckedPaths(listed, files);
}

// Each finding gets its line as the check makes it; the records follow
// once the whole check is done.
void TForm1::RunCycle()
{
    TimerRestart restart(*Timer1);
    Edit23->SetText(TimeStamp());
    Edit23->SetText(Edit23->Text() + kListTitle);
    const CycleOutcome outcome =
        cycleCheck_.Run(CyclePaths(), *ShareTests1, [this](const std::wstring& path, CycleFinding finding) {
            switch (finding) {
            case CycleFinding::Missing: ShowAlarm(MissLine(Edit23->Text(), path)); break;
            case CycleFinding::OutOfReach:
                Memo1->Lines().Add(CyclePathLine(Edit23->Text(), path, kOutOfReachVerdict));
                break;
            case CycleFinding::BackInReach:
                Memo1->Lines().Add(CyclePathLine(Edit23->Text(), path, kBackInReachVerdict));
                break;
            case CycleFinding::Held: Memo1->Lines().Add(CyclePathLine(Edit23->Text(), path, kHeldVerdict)); break;
            }
        });
    ReportCheck(AlarmFinder::Cycle, outcome);
    if (!outcome.heldBack.empty())
        HandPathsToWatcher();  // the decoys back are watched again
    Memo1->Lines().Add(Edit23->Text() + L"  恭喜，檔案都還在！");
}

void TForm1::Timer1Timer() { RunCycle(); }

void TForm1::StartMonitoring()
{
    // The banner says so only once the timer runs.
    Timer1->SetEnabled(true);
    Button36->SetCaption(L"監控中...");
    HandPathsToWatcher();
    ChangeWatcher1->SetArmed(true);
    servicePause_.Release();
    ReportMonitoringStarted(WatchedFileCount());
}

void TForm1::Button27Click() { StartMonitoring(); }

void TForm1::Button40Click()
{
    // A guard service that is there and does not pause still guards:
    // monitoring then goes on here too (app/watch/ServicePause.cpp).
    if (!PauseGuardService())
        return;
    Button36->SetCaption(L"暫停監控...！");
    Timer1->SetEnabled(false);
    ChangeWatcher1->SetArmed(false);
    ReportMonitoringStopped();
}

// The paths a cycle tests: the listed files and the filled file slots.
size_t TForm1::WatchedFileCount() const { return CyclePaths().size(); }

// What the watcher watches: the listed files, the file slots and the
// folder slots, as the cycle and the rebuild read them.
void TForm1::HandPathsToWatcher()
{
    WatchedPaths paths;
    paths.files = CyclePaths();
    // The kinds of their drives are asked now, with nothing frozen; the
    // cycle asks again only for a drive that did not answer.
    cycleCheck_.LearnDrives(paths.files);
    cycleCheck_.LearnPlaced(PlacedRowPaths());
    // A decoy held since the start is the cycle's alone, until it is back.
    cycleCheck_.KeepHeldOnly(ReadAlarmMemory());
    paths.files = cycleCheck_.Unheld(paths.files);
    for (TEdit* slot : FolderSlots())
        if (std::wstring path = slot->Text(); !path.empty())
            paths.folders.push_back(std::move(path));
    ChangeWatcher1->SetPaths(std::move(paths));
}

// These run on the watcher's thread. The freeze and the shutdown start
// there and then, whatever the window's thread is doing; the log line and
// the banner wait for that thread, which owns them.
TChangeWatcher::Callbacks TForm1::ChangeWatcherCallbacks()
{
    const std::shared_ptr<ThreadQueue> queue = Queue();
    TChangeWatcher::Callbacks callbacks;
    // The watcher's alarm (watch/Alarm.h), then its lines, which tell when
    // the decoys were found gone, not when the freeze ended.
    callbacks.onMissing = [this, queue, placed = cycleCheck_.Placed(),
                           alarm = TWatcherAlarm(AlarmFinder::ChangeWatcher, Timer1->Interval())](
                              const std::vector<std::wstring>& reported) mutable {
        const std::vector<std::wstring> missing = placed->StillAlarms(reported);
        if (missing.empty())
            return;  // placed decoys that another copy of the program is removing
        SYSTEMTIME found;
        GetLocalTime(&found);
        alarm.Raise(missing);
        const std::wstring stamp = FormatTimeStamp(found) + kListTitle;
        queue->Post([this, stamp, missing] {
            for (const std::wstring& path : missing)
                ShowAlarm(MissLine(stamp, path));
        });
    };
    callbacks.onFolderNotWatchable = [](const std::wstring& folder, DWORD error) {
        ReportFolderNotWatchable(folder, error);
    };
    // Notices were lost: one cycle at once, as a safety net. One request
    // waits at most; one that could not be posted (the form is going, or
    // memory ran out) leaves the way open for the next.
    callbacks.onNoticesLost = [this, queue] {
        if (cycleRequested_.exchange(true))
            return;
        bool posted = false;
        try {
            posted = queue->Post([this] { RunRequestedCycle(); });
        } catch (...) {
            cycleRequested_ = false;
            throw;
        }
        if (!posted)
            cycleRequested_ = false;
    };
    return callbacks;
}

void TForm1::RunRequestedCycle()
{
    cycleRequested_ = false;
    if (Timer1->Enabled())  // monitoring is on, and no cycle is running
        RunCycle();
}

void TForm1::Button36Click() {}
