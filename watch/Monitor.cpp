// The monitoring cycle: every listed file and every file slot must still
// exist; each one that does not is logged and turns the banner into an
// alarm, and the first of a cycle freezes what could be encrypting and
// starts a forced shutdown. One whose drive, volume or share does not
// answer is no alarm: its going out of reach and its return get a line
// each (watch/Reach.h).
#include "app/Unit1.h"

#include "rtl/SysUtils.h"
#include "watch/Alarm.h"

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

// How long a cycle waits for the tests of its shares, after the local
// decoys' own: a share that does not answer costs a cycle this once, and
// nothing while its helper is still waiting for the network.
constexpr DWORD kShareWaitMilliseconds = 300;

std::wstring MissLine(const std::wstring& cycleStamp, const std::wstring& path)
{
    return CyclePathLine(cycleStamp, path, kMissVerdict);
}

// What the alarm's record says of the shutdown: an alarm that did not ask
// for one left it to the start a moment before.
AlarmShutdown ShutdownRecord(ShutdownStart start)
{
    switch (start) {
    case ShutdownStart::NotAsked: return AlarmShutdown::StartedBefore;
    case ShutdownStart::Started: return AlarmShutdown::Started;
    case ShutdownStart::UnderWay: return AlarmShutdown::UnderWay;
    case ShutdownStart::NotStarted: break;
    }
    return AlarmShutdown::NotStarted;
}

}  // namespace

void TForm1::ShowAlarm(const std::wstring& missLine)
{
    Memo1->Lines().Add(missLine);
    Button36->SetEnabled(true);
    Button36->SetCaption(L"中獎了，按這裡關機！");
}

// Every miss gets its line; the first of the cycle freezes and starts the
// shutdown before anything is written. One start a cycle: with a whole
// folder encrypted, one per miss would be thousands of processes holding
// up the window's thread and competing with the shutdown itself.
void TForm1::RaiseAlarm(const std::wstring& path, CycleAlarm& alarm)
{
    if (alarm.missing.empty())
        alarm.actions = StopTheDamage(true);
    alarm.missing.push_back(path);
    ShowAlarm(MissLine(Edit23->Text(), path));
}

// The paths a cycle tests, in its order: the listed files, then the
// filled file slots.
std::vector<std::wstring> TForm1::CyclePaths() const
{
    std::vector<std::wstring> paths;
    for (int row = 1; row < StringGrid1->RowCount(); ++row)
        // A blank cell holds no file: the layout's initial rows reach here
        // only when start-up failed before the first rebuild. It must not
        // shut the computer down.
        if (std::wstring path = StringGrid1->Cells(1, row); !path.empty())
            paths.push_back(std::move(path));
    for (TEdit* slot : FileSlots())
        if (std::wstring path = slot->Text(); !path.empty())
            paths.push_back(std::move(path));
    return paths;
}

void TForm1::TakeResult(const std::wstring& path, FilePresence presence, CycleAlarm& alarm, ReachChanges& changes)
{
    switch (reach_.Note(path, presence)) {
    case ReachChange::WentOutOfReach:
        Memo1->Lines().Add(CyclePathLine(Edit23->Text(), path, kOutOfReachVerdict));
        changes.outOfReach.push_back(path);
        break;
    case ReachChange::CameBack:
        Memo1->Lines().Add(CyclePathLine(Edit23->Text(), path, kBackInReachVerdict));
        changes.backInReach.push_back(path);
        break;
    case ReachChange::None:
        break;
    }
    if (presence == FilePresence::Missing)
        RaiseAlarm(path, alarm);
}

// The local decoys are tested here, in the cycle's order; those on shares
// by helpers begun first, and their results taken after the local ones,
// within a bound. A share's result that comes later is taken by the next
// cycle.
void TForm1::Timer1Timer()
{
    TimerRestart restart(*Timer1);
    Edit23->SetText(TimeStamp());
    Edit23->SetText(Edit23->Text() + kListTitle);

    std::vector<std::wstring> local, onShares;
    for (std::wstring& path : CyclePaths())
        (shareRoots_.IsOnShare(path) ? onShares : local).push_back(std::move(path));
    if (!onShares.empty())
        ShareTests1->Start(onShares);

    CycleAlarm alarm;
    ReachChanges changes;
    for (const std::wstring& path : local)
        TakeResult(path, CyclePresence(path), alarm, changes);
    if (!onShares.empty()) {
        const std::vector<std::optional<FilePresence>> results =
            ShareTests1->Results(onShares, kShareWaitMilliseconds);
        for (size_t i = 0; i < onShares.size(); ++i) {
            if (results[i])
                TakeResult(onShares[i], *results[i], alarm, changes);
            else
                reach_.Keep(onShares[i]);
        }
    }
    reach_.EndCycle();
    // One record for the cycle, naming its misses, once its shutdown started.
    if (!alarm.missing.empty())
        ReportAlarm(AlarmFinder::Cycle, alarm.missing, ShutdownRecord(alarm.actions.shutdown),
                    alarm.actions.processesFrozen);
    if (!changes.outOfReach.empty())
        ReportOutOfReach(changes.outOfReach);
    if (!changes.backInReach.empty())
        ReportBackInReach(changes.backInReach);
    Memo1->Lines().Add(Edit23->Text() + L"  恭喜，檔案都還在！");
}

void TForm1::Button27Click()
{
    // The banner says so only once the timer runs.
    Timer1->SetEnabled(true);
    Button36->SetCaption(L"監控中...");
    HandPathsToWatcher();
    ChangeWatcher1->SetArmed(true);
    ReportMonitoringStarted(WatchedFileCount());
}

void TForm1::Button40Click()
{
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
    for (const std::wstring& path : paths.files)
        shareRoots_.IsOnShare(path);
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
    // At most one shutdown a cycle's interval from the watcher: a burst of
    // notices, or a folder deleted file by file, starts it once; the cycle
    // repeats it while the files are missing. Every batch freezes, so that
    // a worker an encryptor started after the last sweep stops at its
    // first rename.
    callbacks.onMissing = [this, queue, interval = Timer1->Interval(),
                           lastStart = ULONGLONG(0)](const std::vector<std::wstring>& missing) mutable {
        // The lines tell when the decoys were found gone, not when the
        // freeze ended.
        SYSTEMTIME found;
        GetLocalTime(&found);
        const ULONGLONG now = GetTickCount64();
        const bool start = lastStart == 0 || now - lastStart >= interval;
        if (start)
            lastStart = now;
        const AlarmActions actions = StopTheDamage(start);
        ReportAlarm(AlarmFinder::ChangeWatcher, missing, ShutdownRecord(actions.shutdown), actions.processesFrozen);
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
        Timer1Timer();
}

void TForm1::Button36Click() {}
