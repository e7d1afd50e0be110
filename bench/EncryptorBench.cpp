// A simulated encryptor against the running tripwire, in one process: the
// main window made as the program makes it, its cycle on the timer, and a
// thread that renames 3,000 decoys in two watched folders at a steady rate.
// The shutdown is the end-to-end test's stand-in, started as a real
// process, which records its command line. The encryptor counts the files
// it renamed before that record appeared, with the change watcher armed and
// with the cycle alone, taking turns, five runs each at each rate.
//
// Usage: encryptor_bench [ShutdownStandIn.exe]
#include "app/Unit1.h"
#include "bench/Clock.h"
#include "forms/Dialogs.h"
#include "rtl/Handle.h"
#include "tests/support/FileTree.h"
#include "watch/Shutdown.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\WOW6432Node\\Wardkeep Monitor";
constexpr const wchar_t* kRecord = L"C:\\shutdown-record.txt";
constexpr int kDecoysPerFolder = 1500;
constexpr int kRuns = 5;

bool Recorded() { return GetFileAttributesW(kRecord) != INVALID_FILE_ATTRIBUTES; }

// The stand-in, started once per run: later starts of the same run (the
// cycle starts one per missing file) would only load the machine.
class StandInStarter {
public:
    explicit StandInStarter(std::wstring program) : program_(std::move(program)) {}

    void Arm() { started_ = false; }
    // When the program asked for the shutdown, on the benchmark's clock.
    double StartedAt() const { return startedAt_; }
    void Start(const std::wstring& commandLine)
    {
        if (started_.exchange(true))
            return;
        startedAt_ = Now();
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(L'\0');
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            std::printf("cannot start the stand-in: error %lu\n", GetLastError());
            return;
        }
        UniqueKernelHandle processHandle(process.hProcess);
        UniqueKernelHandle threadHandle(process.hThread);
    }

private:
    std::wstring program_;
    std::atomic<bool> started_{false};
    std::atomic<double> startedAt_{0};
};

struct Outcome {
    int renamed;           // before the record appeared
    double firstToRecord;  // seconds from the first rename to the record
    double firstToStart;   // and to the program's start of the shutdown
    double encryptorStart;
};

// The encryptor: renames the decoys in turn from the two folders, at the
// rate given, looking for the record before each rename.
Outcome Encrypt(const std::vector<std::wstring>& decoys, double filesPerSecond)
{
    const double start = Now();
    for (size_t i = 0; i < decoys.size(); ++i) {
        const double due = start + static_cast<double>(i) / filesPerSecond;
        // Waits without taking a core from the program it attacks.
        while (Now() < due) {
            if (Recorded())
                return {static_cast<int>(i), Now() - start, 0, start};
            if (due - Now() > 0.0015)
                Sleep(1);
            else
                SwitchToThread();
        }
        if (Recorded())
            return {static_cast<int>(i), Now() - start, 0, start};
        MoveFileW(decoys[i].c_str(), (decoys[i] + L".locked").c_str());
    }
    while (!Recorded() && Now() - start < 30)
        Sleep(1);
    return {static_cast<int>(decoys.size()), Now() - start, 0, start};
}

void Restore(const std::vector<std::wstring>& decoys)
{
    for (const std::wstring& decoy : decoys)
        MoveFileW((decoy + L".locked").c_str(), decoy.c_str());
}

// Runs the window's messages until the encryptor is done.
void PumpUntil(HANDLE done)
{
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0)
            return;
    }
}

void Settle(TForm1& form)
{
    const double end = Now() + 5;
    while (!form.ChangeWatcher1->Settled() && Now() < end)
        Sleep(5);
}

Outcome Run(TForm1& form, StandInStarter& starter, const std::vector<std::wstring>& decoys, double rate,
            bool watcher, std::mt19937& random)
{
    DeleteFileW(kRecord);
    starter.Arm();
    // Monitoring on, with a fresh 3-second wait, as after a start.
    form.Button40->Click();
    form.Button27->Click();
    if (!watcher)
        form.ChangeWatcher1->SetArmed(false);
    Settle(form);
    // The encryptor strikes at any moment of the cycle's wait.
    const DWORD phase = std::uniform_int_distribution<DWORD>(0, 2999)(random);
    UniqueKernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Outcome outcome{};
    std::thread encryptor([&] {
        Sleep(phase);
        outcome = Encrypt(decoys, rate);
        SetEvent(done.get());
    });
    PumpUntil(done.get());
    encryptor.join();
    outcome.firstToStart = starter.StartedAt() - outcome.encryptorStart;
    form.Button40->Click();
    Settle(form);
    // A late start of this run must not count in the next, and the watcher
    // starts the shutdown once a cycle's interval at most.
    Sleep(watcher ? 3100 : 300);
    Restore(decoys);
    DeleteFileW(kRecord);
    return outcome;
}

// The stand-in's own start, from CreateProcess to its record: part of every
// figure below, and nothing the program can shorten.
double StandInStart(StandInStarter& starter)
{
    DeleteFileW(kRecord);
    starter.Arm();
    const double start = Now();
    starter.Start(kShutdownCommandLine);
    while (!Recorded() && Now() - start < 10)
        Sleep(1);
    const double took = Now() - start;
    Sleep(100);
    DeleteFileW(kRecord);
    return took;
}

template <class T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::wstring DefaultStandIn()
{
#ifdef WK_STANDIN_EXE
    // The build tree's path, seen from Wine through its Z: drive.
    std::string unix = WK_STANDIN_EXE;
    std::wstring path = L"Z:";
    for (char c : unix)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
#else
    return L"ShutdownStandIn.exe";
#endif
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    StandInStarter starter(argc > 1 ? argv[1] : DefaultStandIn());
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDOK; });
    SetShutdownStarter([&](const std::wstring&, const std::wstring& commandLine) { starter.Start(commandLine); });
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base = std::wstring(temp) + L"wk-encryptor-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(base.c_str(), nullptr);
    const std::wstring folders[2] = {base + L"\\documents", base + L"\\pictures"};
    std::vector<std::wstring> decoys;
    for (const std::wstring& folder : folders)
        CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 0; i < kDecoysPerFolder; ++i)
        for (const std::wstring& folder : folders) {
            const std::wstring decoy = folder + L"\\decoy " + std::to_wstring(i) + L".docx";
            UniqueFileHandle file(CreateFileW(decoy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            decoys.push_back(decoy);
        }

    {
        std::unique_ptr<TForm1> form;
        Application.Initialize();
        Application.CreateForm(form);
        form->Edit25->SetText(folders[0]);
        form->Edit26->SetText(folders[1]);
        form->Button56->Click();
        std::printf("%d decoys in 2 watched folders, %d runs each, watcher and cycle alone in turn\n",
                    form->StringGrid1->RowCount() - 1, kRuns);
        std::vector<double> starts;
        for (int i = 0; i < kRuns; ++i)
            starts.push_back(StandInStart(starter));
        std::printf("the stand-in's own start, median of %d: %.0f ms\n\n", kRuns, Median(starts) * 1e3);
        std::printf("%-12s %26s %26s %9s %s\n", "files/s", "renamed: watcher (median)", "cycle alone (median)",
                    "fewer x", "first rename to record (to the start), median");
        std::mt19937 random(20261215);
        for (const double rate : {282.0, 2000.0}) {
            std::vector<int> watched, alone;
            std::vector<double> watchedTime, aloneTime, watchedStart;
            for (int run = 0; run < kRuns; ++run) {
                const Outcome on = Run(*form, starter, decoys, rate, true, random);
                const Outcome off = Run(*form, starter, decoys, rate, false, random);
                watched.push_back(on.renamed);
                watchedTime.push_back(on.firstToRecord);
                watchedStart.push_back(on.firstToStart);
                alone.push_back(off.renamed);
                aloneTime.push_back(off.firstToRecord);
            }
            std::string runs;
            for (int n : watched)
                runs += std::to_string(n) + " ";
            const int medianOn = Median(watched), medianOff = Median(alone);
            const double fewer = static_cast<double>(medianOff) / std::max(1, medianOn);
            std::printf("%-12.0f %16d (%s) %14d %9.1f   watcher %.0f ms (%.1f ms), cycle alone %.0f ms\n", rate,
                        medianOn, runs.c_str(), medianOff, fewer, Median(watchedTime) * 1e3,
                        Median(watchedStart) * 1e3, Median(aloneTime) * 1e3);
            if (rate == 282.0)
                std::printf("%-12s goals: watcher <= 15 files %s, >= 30 x fewer %s, <= 60 ms %s\n", "",
                            medianOn <= 15 ? "ok" : "MISSED", fewer >= 30 ? "ok" : "MISSED",
                            Median(watchedTime) <= 0.060 ? "ok" : "MISSED");
        }
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    RemoveTree(base);
    return 0;
}
