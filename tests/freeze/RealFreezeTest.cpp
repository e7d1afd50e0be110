// The freeze for real, with nothing replaced inside the program. This runs
// only in a Wine prefix of its own (tools/standin-prefix.sh) whose system32\shutdown.exe
// is the stand-in that records its command line: every process there was
// started for this test, and the prefix's server ends them all afterwards.
// A victim renames a file every millisecond; a watched decoy goes, and its
// renames stop within milliseconds, the shutdown is recorded and the window
// still answers. From then on the system is locked down: a victim started
// after that, also by a program the sweep spares, is frozen as it appears.
#include "app/Unit1.h"
#include "e2e/encryptor/EncryptorProcess.h"
#include "forms/Dialogs.h"
#include "rtl/Process.h"
#include "rtl/Text.h"
#include "support/FileTree.h"
#include "support/Messages.h"
#include "support/NotedFreeze.h"
#include "watch/Alarm.h"
#include "watch/Freeze.h"
#include "watch/Lockdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr const wchar_t* kSettingsKeyPath = L"SOFTWARE\\WOW6432Node\\Wardkeep Monitor";
constexpr const wchar_t* kRecord = L"C:\\shutdown-record.txt";

double Milliseconds(LONGLONG from, LONGLONG to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

LONGLONG Counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void Pump(DWORD milliseconds) { PumpMessages(milliseconds, 1); }

template <class Condition>
bool PumpUntil(DWORD milliseconds, Condition condition)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!condition()) {
        if (GetTickCount64() >= end)
            return false;
        Pump(1);
    }
    return true;
}

size_t RecordedShutdowns()
{
    UniqueFileHandle file(CreateFileW(kRecord, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    if (!file)
        return 0;
    char buffer[4096];
    DWORD read = 0;
    size_t lines = 0;
    while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read)
        lines += static_cast<size_t>(std::count(buffer, buffer + read, '\n'));
    return lines;
}

std::wstring EncryptorExe()
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"Encryptor.exe";
}

class RealFreezeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each case meets the alarm afresh: no lockdown of an earlier one.
        LiftLockdown();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
        DeleteFileW(kRecord);
        SetMessageBoxAnswerer([](const MessageBoxRequest& request) {
            ADD_FAILURE() << "message box: " << WideToUtf8(request.text);
            return IDOK;
        });
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        base = std::wstring(temp) + L"wk-freeze-" + std::to_wstring(GetCurrentProcessId());
        RemoveTree(base);
        CreateDirectoryW(base.c_str(), nullptr);
        decoys = MakeFolder(L"decoys", 3);
        FreezeForReal();
        Application.CreateForm(form);
        form->Timer1->SetEnabled(false);  // the watcher alarms first; the cycle is run by hand
        form->Edit25->SetText(decoys);
        form->RebuildWatchedList();
        const ULONGLONG end = GetTickCount64() + 5000;
        while (!form->ChangeWatcher1->Settled() && GetTickCount64() < end)
            Sleep(5);
    }

    void TearDown() override
    {
        LiftLockdown();
        SetProcessSuspender({});
        LetGo();
        form.reset();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
        RemoveTree(base);
        DeleteFileW(kRecord);
    }

    std::wstring MakeFolder(const std::wstring& name, int files)
    {
        const std::wstring folder = base + L"\\" + name;
        CreateDirectoryW(folder.c_str(), nullptr);
        for (int i = 0; i < files; ++i)
            UniqueFileHandle(CreateFileW((folder + L"\\file " + std::to_wstring(i) + L".docx").c_str(), GENERIC_WRITE,
                                         0, nullptr, CREATE_ALWAYS, 0, nullptr));
        return folder;
    }

    // A victim renaming a file of its own folder every millisecond, going.
    std::unique_ptr<EncryptorProcess> StartVictim(const std::wstring& name)
    {
        auto victim = std::make_unique<EncryptorProcess>(EncryptorExe(), MakeFolder(name, 1), 1000.0, 0, false);
        EXPECT_TRUE(*victim) << "cannot start " << WideToUtf8(EncryptorExe());
        EXPECT_TRUE(PumpUntil(10000, [&] { return victim->Renamed() > 50; })) << "the victim does not rename";
        return victim;
    }

    // Its renames have stopped: none more over a while.
    static bool Stopped(const EncryptorProcess& victim)
    {
        const LONG renamed = victim.Renamed();
        Pump(300);
        return victim.Renamed() == renamed;
    }

    // The real suspend, noting what it froze, so that the next case meets
    // the prefix's own processes running again.
    void FreezeForReal() { SetProcessSuspender(frozen.Suspender()); }
    void LetGo() { frozen.LetGo(); }

    std::unique_ptr<TForm1> form;
    std::wstring base, decoys;
    NotedFreeze frozen;
};

}  // namespace

// The shutdown does not wait for the whole sweep: once the newest
// processes are done, it starts while the sweep, held at the next one,
// goes on; and the sweep spares the shutdown it runs beside. It comes
// first: the next test freezes the prefix's own services, after which the
// start-up's calls to them fail.
TEST_F(RealFreezeTest, TheShutdownStartsOnceTheNewestAreFrozen)
{
    // The newest processes of the prefix, more than the first part of the
    // sweep: copies of the encryptor made suspended, which never run.
    std::vector<UniqueKernelHandle> crowd;
    for (size_t i = 0; i < kNewestFirst + 4; ++i) {
        std::wstring line = L"Encryptor.exe";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(CreateProcessW(EncryptorExe().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                   nullptr, nullptr, &startup, &started))
            << GetLastError();
        crowd.emplace_back(started.hProcess);
        CloseHandle(started.hThread);
    }
    size_t calls = 0;
    bool recordedDuringTheSweep = false;
    SetProcessSuspender([&](DWORD, const std::wstring&) {
        if (++calls == kNewestFirst + 1) {
            const ULONGLONG end = GetTickCount64() + 10000;
            while (RecordedShutdowns() == 0 && GetTickCount64() < end)
                Sleep(5);
            recordedDuringTheSweep = RecordedShutdowns() > 0;
        }
        return false;
    });
    const AlarmActions actions = StopTheDamage(true);
    FreezeForReal();
    for (const UniqueKernelHandle& process : crowd)
        TerminateProcess(process.get(), 0);

    EXPECT_GT(calls, kNewestFirst) << "the sweep chose too few";
    EXPECT_TRUE(recordedDuringTheSweep) << "the shutdown waited for the whole sweep";
    EXPECT_EQ(actions.shutdown, ShutdownStart::Started);
    EXPECT_EQ(RecordedShutdowns(), 1u);
}

TEST_F(RealFreezeTest, AnAlarmStopsARenamingProcessAndTheProgramGoesOn)
{
    const std::unique_ptr<EncryptorProcess> victim = StartVictim(L"victim");
    ASSERT_TRUE(victim->Running());

    // The same sweep at this machine's present speed, suspending nothing:
    // on a busy machine every step of the alarm slows down with it, and
    // each suspend is a further call.
    SetProcessSuspender([](DWORD, const std::wstring&) { return false; });
    const LONGLONG sweepStart = Counter();
    FreezeProcesses();
    const double sweepMs = Milliseconds(sweepStart, Counter());
    FreezeForReal();
    const double bound = std::max(10.0, 5 * sweepMs);

    const LONGLONG renamed = Counter();
    ASSERT_TRUE(MoveFileW((decoys + L"\\file 0.docx").c_str(), (decoys + L"\\file 0.docx.locked").c_str()));
    ASSERT_TRUE(PumpUntil(5000, [] { return RecordedShutdowns() >= 1; })) << "no shutdown recorded";

    EXPECT_TRUE(Stopped(*victim)) << "the victim renames on";
    const double stoppedAfter = Milliseconds(renamed, victim->LastRename());
    std::printf("decoy renamed to the victim's last rename: %.1f ms (a sweep alone: %.1f ms)\n", stoppedAfter,
                sweepMs);
    EXPECT_LE(stoppedAfter, bound) << "the victim renamed on after the alarm";
    EXPECT_TRUE(victim->Running()) << "frozen, not ended";

    // The window answers another thread, and its log has the miss line.
    std::atomic<bool> answered{false};
    std::thread asker([&] {
        DWORD_PTR result = 0;
        answered = SendMessageTimeoutW(form->Handle(), WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) != 0;
    });
    PumpUntil(2000, [&] { return answered.load(); });
    asker.join();
    EXPECT_TRUE(answered) << "the window did not answer";
    EXPECT_TRUE(PumpUntil(2000, [&] { return form->Button36->Enabled(); })) << "no banner";

    // Locked down: a process started now is frozen as it appears, before
    // it renames anything.
    const EncryptorProcess later(EncryptorExe(), MakeFolder(L"later", 1), 1000.0, 0, false);
    ASSERT_TRUE(later);
    Pump(1000);
    EXPECT_EQ(later.Renamed(), 0) << "a process started after the alarm renames";
    EXPECT_TRUE(later.Running()) << "frozen, not ended";

    // The next alarm, the cycle's (the decoy is still missing), starts the
    // shutdown again, which the lockdown leaves alone.
    form->Timer1Timer();
    EXPECT_TRUE(PumpUntil(5000, [] { return RecordedShutdowns() >= 2; }));
    EXPECT_EQ(RecordedShutdowns(), 2u) << "the watcher's shutdown and the cycle's";
    EXPECT_TRUE(form->Timer1->Enabled());
}


// A program the sweep spares (here a copy of the encryptor as the servicing
// stack's TrustedInstaller.exe, outside system32, so that a 32-bit test
// puts it where a 64-bit one does) goes on starting workers after the
// alarm, one every 400 ms, each on folders the program does not watch:
// each is frozen as it appears.
TEST_F(RealFreezeTest, WorkersThatASparedHostStartsAfterTheAlarmAreFrozenAsTheyAppear)
{
    constexpr int kWorkers = 16, kFilesEach = 100;
    const std::wstring workers = MakeFolder(L"workers", 0);
    for (int n = 0; n < kWorkers; ++n)
        MakeFolder(L"workers\\w" + std::to_wstring(n), kFilesEach);
    const std::wstring servicing = SystemWindowsFolder() + L"\\servicing";
    CreateDirectoryW(servicing.c_str(), nullptr);
    const std::wstring host = servicing + L"\\TrustedInstaller.exe";
    ASSERT_TRUE(CopyFileW(EncryptorExe().c_str(), host.c_str(), FALSE)) << GetLastError();
    LONG atAlarm = 0, fourSecondsLater = 0;
    {
        EncryptorProcess spared(EncryptorProcess::AsHost{}, host, EncryptorExe(), workers, 1000.0, 400);
        ASSERT_TRUE(spared);
        ASSERT_TRUE(PumpUntil(10000, [&] { return spared.Renamed() > 0; })) << "the host's workers do not rename";

        ASSERT_TRUE(MoveFileW((decoys + L"\\file 0.docx").c_str(), (decoys + L"\\file 0.docx.locked").c_str()));
        ASSERT_TRUE(PumpUntil(5000, [] { return RecordedShutdowns() >= 1; })) << "no shutdown recorded";
        atAlarm = spared.Renamed();
        Pump(4000);
        fourSecondsLater = spared.Renamed();
        EXPECT_TRUE(spared.Running()) << "the host, spared, was ended";
    }
    DeleteFileW(host.c_str());
    const LockdownFigures lockdown = LockdownSoFar();
    std::printf("renamed by the host's workers in the 4 s after the alarm: %ld; the lockdown froze %zu in %zu looks\n",
                fourSecondsLater - atAlarm, lockdown.frozen, lockdown.looks);
    EXPECT_LE(fourSecondsLater - atAlarm, 20) << "workers started after the alarm ran";
    EXPECT_GE(lockdown.frozen, 5u) << "fewer workers frozen than the host started";
}
