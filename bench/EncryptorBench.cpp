// An encryptor against the running tripwire: the main window made as the
// program makes it, its cycle on the timer and its change watcher armed,
// and a stand-in encryptor as a Windows process of its own that renames
// 3,000 decoys of a watched folder at a steady rate. The shutdown is the
// real start of system32\shutdown.exe, which in this prefix is the
// end-to-end test's stand-in that records its command line. Each run
// counts the files renamed in total 2 s after that record appeared, with
// the freeze on and with it off, taking turns, five runs each at each
// rate, and the time from the encryptor's first rename to its freeze.
// Then the lockdown after an alarm: how soon a process started then is
// frozen, what the lockdown costs while it lasts, and how many files the
// workers of a spared host rename after the alarm.
//
// The freeze is real: run it only in a Wine prefix of its own, through
// tools/standin-prefix.sh, which installs the stand-in there (README).
//
// Usage: encryptor_bench [Encryptor.exe]
#include "app/Unit1.h"
#include "bench/Clock.h"
#include "bench/FormPump.h"
#include "bench/FreezeWatch.h"
#include "forms/Dialogs.h"
#include "rtl/Process.h"
#include "tests/e2e/encryptor/EncryptorProcess.h"
#include "tests/support/FileTree.h"
#include "tests/support/NotedFreeze.h"
#include "watch/Alarm.h"
#include "watch/Freeze.h"
#include "watch/Lockdown.h"
#include "watch/Shutdown.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\WOW6432Node\\Wardkeep Monitor";
constexpr const wchar_t* kRecord = L"C:\\shutdown-record.txt";
constexpr int kDecoys = 3000;
constexpr int kRuns = 5;
constexpr int kCrowd = 200;  // processes for the sweep's own time

bool Recorded() { return GetFileAttributesW(kRecord) != INVALID_FILE_ATTRIBUTES; }

double Seconds(LONGLONG counter)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter) / static_cast<double>(frequency.QuadPart);
}

struct Outcome {
    int renamed = 0;             // in total, 2 s after the record
    double firstToRecord = 0;    // seconds from the first rename to the record
    double firstToFrozen = -1;   // and to the encryptor's freeze
};

void Restore(const std::wstring& folder)
{
    for (int i = 0; i < kDecoys; ++i) {
        const std::wstring decoy = folder + L"\\decoy " + std::to_wstring(i) + L".docx";
        MoveFileW((decoy + L".locked").c_str(), decoy.c_str());
    }
}

Outcome Run(TForm1& form, FreezeWatch& freeze, const std::wstring& encryptorExe, const std::wstring& folder,
            double rate, bool freezeOn, std::mt19937& random)
{
    DeleteFileW(kRecord);
    // Monitoring on, with a fresh 3-second wait, as after a start.
    form.Button40->Click();
    form.Button27->Click();
    Settle(form);
    // Each run meets an alarm afresh, with no lockdown from the run before
    // (the watcher's last batches of that run may have come after its end).
    LiftLockdown();
    // The encryptor strikes at any moment of the cycle's wait.
    const DWORD phase = std::uniform_int_distribution<DWORD>(0, 2999)(random);
    EncryptorProcess encryptor(encryptorExe, folder, rate, phase, true);
    Outcome outcome;
    if (!encryptor) {
        std::printf("cannot start the encryptor: error %lu\n", GetLastError());
        return outcome;
    }
    freeze.Arm(freezeOn, encryptor.Id());
    const double start = Now();
    while (!Recorded() && Now() - start < 40)
        Pump(0.001);
    const double recordedAt = Now();
    Pump(2.0);
    outcome.renamed = encryptor.Renamed();
    const double first = Seconds(encryptor.FirstRename());
    outcome.firstToRecord = recordedAt - first;
    if (freeze.FrozenAt() > 0)
        outcome.firstToFrozen = freeze.FrozenAt() - first;
    encryptor.End();
    freeze.LetGo();
    form.Button40->Click();
    Settle(form);
    Restore(folder);
    // The watcher starts the shutdown once a cycle's interval at most: the
    // next run must find it free.
    Sleep(3100);
    DeleteFileW(kRecord);
    return outcome;
}

template <class T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::wstring DefaultEncryptor()
{
#ifdef WK_ENCRYPTOR_EXE
    // The build tree's path, seen from Wine through its Z: drive.
    std::string unix = WK_ENCRYPTOR_EXE;
    std::wstring path = L"Z:";
    for (char c : unix)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
#else
    return L"Encryptor.exe";
#endif
}

// From `start` until the stand-in has recorded the shutdown, seen from a
// thread of its own so that whatever `alarm` does cannot hold it up.
double UntilRecorded(const std::function<void()>& alarm)
{
    DeleteFileW(kRecord);
    std::atomic<double> recordedAt{0};
    const double start = Now();
    std::thread watcher([&] {
        while (!Recorded() && Now() - start < 10)
            Sleep(1);
        recordedAt = Now();
    });
    alarm();
    watcher.join();
    Sleep(100);
    DeleteFileW(kRecord);
    return recordedAt - start;
}

// The alarm with a crowd of processes: how long the sweep takes, how much
// later the shutdown is recorded than with no sweep beside it, and how
// much later the sweep reaches its first process than with no shutdown
// starting beside it.
void TimeTheSweep(const std::wstring& encryptorExe)
{
    std::vector<UniqueKernelHandle> crowd;
    for (int i = 0; i < kCrowd; ++i) {
        std::wstring line = L"Encryptor.exe";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(encryptorExe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                            nullptr, &startup, &started))
            break;
        crowd.emplace_back(started.hProcess);
        CloseHandle(started.hThread);
    }
    // The real suspend (the crowd never runs), noting when the first came.
    std::atomic<double> firstSuspend{0};
    SetProcessSuspender([&](DWORD id, const std::wstring&) {
        if (firstSuspend == 0)
            firstSuspend = Now();
        const UniqueKernelHandle process = OpenProcessToSuspend(id);
        return process && SuspendProcess(process.get());
    });
    PrepareAlarm();
    std::vector<double> sweeps, firstAlone, firstInAlarm, startAlone, startInAlarm;
    size_t frozen = 0;
    for (int run = 0; run < kRuns; ++run) {
        firstSuspend = 0;
        double start = Now();
        frozen = FreezeProcesses();
        sweeps.push_back(Now() - start);
        firstAlone.push_back(firstSuspend - start);
        startAlone.push_back(UntilRecorded([] { StartProgram(SystemProgramPath(L"shutdown.exe"), kShutdownCommandLine); }));
        firstSuspend = 0;
        double alarmAt = 0;
        startInAlarm.push_back(UntilRecorded([&] {
            alarmAt = Now();
            StopTheDamage(true);
        }));
        firstInAlarm.push_back(firstSuspend - alarmAt);
        Sleep(100);
    }
    SetProcessSuspender({});
    const double startDelay = (Median(startInAlarm) - Median(startAlone)) * 1e3;
    const double freezeDelay = (Median(firstInAlarm) - Median(firstAlone)) * 1e3;
    std::printf("sweep of %zu processes (%zu started for it), medians of %d: %.1f ms\n", frozen, crowd.size(), kRuns,
                Median(sweeps) * 1e3);
    std::printf("shutdown recorded: %.1f ms alone, %.1f ms beside the sweep: held up %.1f ms (goal <= 10 ms %s)\n",
                Median(startAlone) * 1e3, Median(startInAlarm) * 1e3, startDelay, startDelay <= 10 ? "ok" : "MISSED");
    std::printf("first process frozen: %.2f ms alone, %.2f ms beside the start: held up %.2f ms (goal <= 10 ms %s)\n\n",
                Median(firstAlone) * 1e3, Median(firstInAlarm) * 1e3, freezeDelay, freezeDelay <= 10 ? "ok" : "MISSED");
    for (const UniqueKernelHandle& process : crowd)
        TerminateProcess(process.get(), 0);
}

// CPU time of this process so far, in seconds.
double ProcessCpu()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto seconds = [](const FILETIME& time) {
        return static_cast<double>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// The lockdown after an alarm, with the real suspend: the time from the
// start of a process (the call that makes it) to its freeze, as the
// lockdown's count of freezes shows it; the CPU it costs while it lasts;
// and a host that the sweep spares (a copy of the encryptor as the
// servicing stack's TrustedInstaller.exe) starting a worker every
// 400 ms on folders nobody watches: the files they rename in the 4 s after
// the alarm.
void TimeTheLockdown(const std::wstring& encryptorExe, const std::wstring& base)
{
    constexpr int kStarts = 21, kWorkers = 16, kFilesEach = 100;
    const std::wstring workers = base + L"\\workers";
    CreateDirectoryW(workers.c_str(), nullptr);
    for (int n = 0; n < kWorkers; ++n) {
        const std::wstring folder = workers + L"\\w" + std::to_wstring(n);
        CreateDirectoryW(folder.c_str(), nullptr);
        for (int i = 0; i < kFilesEach; ++i)
            UniqueFileHandle(CreateFileW((folder + L"\\file " + std::to_wstring(i) + L".docx").c_str(), GENERIC_WRITE,
                                         0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    // The servicing stack's program, which the sweep spares, outside
    // system32: the same place for the 32-bit and the 64-bit build.
    const std::wstring servicing = SystemWindowsFolder() + L"\\servicing";
    CreateDirectoryW(servicing.c_str(), nullptr);
    const std::wstring host = servicing + L"\\TrustedInstaller.exe";
    if (!CopyFileW(encryptorExe.c_str(), host.c_str(), FALSE)) {
        std::printf("lockdown: cannot place the host at %ls: error %lu\n", host.c_str(), GetLastError());
        return;
    }
    NotedFreeze freeze;
    SetProcessSuspender(freeze.Suspender());
    PrepareAlarm();
    LiftLockdown();
    LONG renamedAfter = 0;
    std::vector<double> toFrozen, startToFrozen;
    double cpuShare = 0, lookedFor = 0;
    size_t looks = 0;
    bool fineTimer = false;
    {
        EncryptorProcess spared(EncryptorProcess::AsHost{}, host, encryptorExe, workers, 1000.0, 400);
        const double hostStart = Now();
        while (spared.Renamed() == 0 && Now() - hostStart < 10)
            Sleep(1);
        UntilRecorded([] { StopTheDamage(true); });
        const double alarmAt = Now();
        const LONG atAlarm = spared.Renamed();
        // Processes started while locked down, each a worker that would
        // rename at once: from the call that makes it to its freeze.
        for (int i = 0; i < kStarts; ++i) {
            const double start = Now();
            EncryptorProcess started(encryptorExe, workers + L"\\w0", 1000.0, 0, true);
            while (!freeze.Froze(started.Id()) && Now() - start < 2)
                Sleep(0);
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            const LONGLONG frozenAt =
                static_cast<LONGLONG>((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
            toFrozen.push_back(Now() - start);
            // From the start time the system gives the process.
            FILETIME created{}, ended, kernel, user;
            const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, started.Id()));
            if (process && GetProcessTimes(process.get(), &created, &ended, &kernel, &user)) {
                const LONGLONG createdAt = static_cast<LONGLONG>(
                    (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
                startToFrozen.push_back(static_cast<double>(frozenAt - createdAt) / 1e7);
            }
            Sleep(50);
        }
        while (Now() - alarmAt < 4)
            Sleep(10);
        renamedAfter = spared.Renamed() - atAlarm;
        // Locked down, with nothing starting: what its looks cost.
        const LockdownFigures lookedBefore = LockdownSoFar();
        const double cpuBefore = ProcessCpu(), wallBefore = Now();
        Sleep(3000);
        lookedFor = Now() - wallBefore;
        cpuShare = (ProcessCpu() - cpuBefore) / lookedFor;
        looks = LockdownSoFar().looks - lookedBefore.looks;
        fineTimer = LockdownSoFar().fineTimer;
    }
    LiftLockdown();
    SetProcessSuspender({});
    DeleteFileW(host.c_str());
    freeze.LetGo();
    const double median = startToFrozen.empty() ? -1 : Median(startToFrozen) * 1e3;
    std::printf("lockdown: a process started after the alarm is frozen %.1f ms after its start time "
                "(median of %zu; goal <= 20 ms %s), %.1f ms after the call that makes it began\n",
                median, startToFrozen.size(), median >= 0 && median <= 20 ? "ok" : "MISSED",
                Median(toFrozen) * 1e3);
    std::printf("lockdown: %.1f%% of one core for this process while it lasts, %zu looks a second\n",
                cpuShare * 100, looks / 3);
    // Its pace against the 8 ms it asks for, and against a plain 8 ms
    // sleep in this process with Windows' default tick (where the 1 ms tick
    // is lost, as Windows 11 loses it for a hidden window's process).
    const double pace = looks ? lookedFor * 1e3 / static_cast<double>(looks) : -1;
    const double plainStart = Now();
    for (int i = 0; i < 50; ++i)
        Sleep(8);
    const double plainPace = (Now() - plainStart) * 1e3 / 50;
    std::printf("lockdown: a look every %.2f ms (asks for 8 ms; %s), %.2f of a plain 8 ms sleep's %.2f ms "
                "(goal <= 10 ms %s)\n",
                pace, fineTimer ? "high-resolution waitable timer" : "1 ms tick and sleep",
                plainPace > 0 ? pace / plainPace : 0.0, plainPace, pace > 0 && pace <= 10 ? "ok" : "MISSED");
    std::printf("lockdown: a spared host's workers renamed %ld files in the 4 s after the alarm (goal <= 20 %s)\n\n",
                renamedAfter, renamedAfter <= 20 ? "ok" : "MISSED");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring encryptorExe = argc > 1 ? argv[1] : DefaultEncryptor();
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDOK; });
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    DeleteFileW(kRecord);

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base = std::wstring(temp) + L"wk-encryptor-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring folder = base + L"\\documents";
    // A run cut short leaves its files, and a new prefix gives out the same
    // process ids: nothing of it may count as a decoy.
    RemoveTree(base);
    CreateDirectoryW(base.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 0; i < kDecoys; ++i) {
        const std::wstring decoy = folder + L"\\decoy " + std::to_wstring(i) + L".docx";
        UniqueFileHandle file(CreateFileW(decoy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }

    {
        FreezeWatch freeze;
        freeze.Arm(false, 0);
        std::unique_ptr<TForm1> form;
        Application.Initialize();
        Application.CreateForm(form);
        form->Edit25->SetText(folder);
        form->RebuildWatchedList();
        std::printf("%d decoys in a watched folder, an encryptor process, %d runs each, freeze on and off in turn\n",
                    form->StringGrid1->RowCount() - 1, kRuns);
        std::printf("%-8s %30s %16s %8s %s\n", "files/s", "renamed: freeze on (median)", "off (median)", "fewer x",
                    "first rename to frozen, to the record (medians)");
        std::mt19937 random(20261216);
        for (const double rate : {282.0, 2000.0}) {
            std::vector<int> on, off;
            std::vector<double> frozenTimes, recordTimes;
            for (int run = 0; run < kRuns; ++run) {
                const Outcome a = Run(*form, freeze, encryptorExe, folder, rate, true, random);
                const Outcome b = Run(*form, freeze, encryptorExe, folder, rate, false, random);
                on.push_back(a.renamed);
                off.push_back(b.renamed);
                frozenTimes.push_back(a.firstToFrozen);
                recordTimes.push_back(a.firstToRecord);
            }
            std::string runs;
            for (int n : on)
                runs += std::to_string(n) + " ";
            const int medianOn = Median(on), medianOff = Median(off);
            const double frozenMs = Median(frozenTimes) * 1e3;
            std::printf("%-8.0f %10d (%s) %16d %8.1f   %.1f ms, %.0f ms\n", rate, medianOn, runs.c_str(), medianOff,
                        static_cast<double>(medianOff) / std::max(1, medianOn), frozenMs,
                        Median(recordTimes) * 1e3);
            const int goal = rate < 1000 ? 3 : 20;
            std::printf("%-8s goals: <= %d files %s, frozen <= 10 ms %s\n", "", goal, medianOn <= goal ? "ok" : "MISSED",
                        frozenMs >= 0 && frozenMs <= 10 ? "ok" : "MISSED");
        }
        freeze.Arm(false, 0);
        form.reset();
    }
    TimeTheSweep(encryptorExe);
    TimeTheLockdown(encryptorExe, base);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    RemoveTree(base);
    return 0;
}
