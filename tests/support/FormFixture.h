// A fresh main window for each test, made as the program makes it (layout,
// then the start-up sequence), with message boxes and the shutdown start
// recorded instead of shown or run, the freeze's choice recorded instead
// of made, and the Event Log's records taken. The settings key starts
// empty. The program counts as installed where only administrators can
// write (Wine's files grant the user full control), so start-up registers
// its logon task with the prefix's Task Scheduler; its guard service's
// update does nothing (ServiceStartupTest makes it for real).
#pragma once

#include "watch/EventLog.h"
#include "app/InstallLocation.h"
#include "app/PlacedDecoysCommand.h"
#include "app/Unit1.h"
#include "forms/Dialogs.h"
#include "rtl/Process.h"
#include "service/ServiceSetup.h"
#include "support/Messages.h"
#include "watch/Freeze.h"
#include "watch/Lockdown.h"
#include "watch/Shutdown.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr const wchar_t* kSettingsKeyPath = L"SOFTWARE\\WOW6432Node\\Wardkeep Monitor";

inline void DeleteSettingsKey() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKeyPath); }

// No test program that makes a main window ever freezes a process of the
// shared prefix: from its start, and between tests, the sweep suspends
// nothing.
inline bool SuspendNothing(DWORD, const std::wstring&) { return false; }
inline const bool kFreezeNeverReal = (SetProcessSuspender(SuspendNothing), true);
// Nor does one place decoys where the system would (Z: is the host's
// root): a test that places gives folders of its own.
inline std::vector<std::wstring> NoPlaces() { return {}; }
inline const bool kNeverPlacedOnTheSystem = (SetDecoyPlaces(NoPlaces), true);

// All lines of a memo, in order.
inline std::vector<std::wstring> LinesOf(const TMemo& memo)
{
    std::vector<std::wstring> lines;
    for (int i = 0; i < memo.Lines().Count(); ++i)
        lines.push_back(memo.Lines()[i]);
    return lines;
}


class FormFixture : public testing::Test {
protected:
    struct Shutdown {
        std::wstring program;
        std::wstring commandLine;
    };

    void SetUp() override
    {
        DeleteSettingsKey();
        SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return IDOK;
        });
        SetShutdownStarter([this](const std::wstring& program, const std::wstring& commandLine) {
            // The change watcher starts it from its own thread, where no
            // control may be read: those starts are kept apart.
            if (GetCurrentThreadId() != windowThread) {
                watcherShutdowns.Add({program, commandLine});
                return;
            }
            shutdowns.push_back({program, commandLine});
            // What the log held when the shutdown started shows the order.
            shutdownAtLine.push_back(form ? form->Memo1->Lines().Count() : -1);
        });
        SetInstallLocationCheck([](const std::wstring&) { return true; });
        SetGuardServiceUpdater([](const std::wstring&, bool) -> DWORD { return ERROR_SUCCESS; });
        SetEventRecorder([this](const ProgramEvent& event) { events.Add(event); });
        SetProcessSuspender([this](DWORD id, const std::wstring& image) {
            const bool onWindowThread = GetCurrentThreadId() == windowThread;
            std::lock_guard<std::mutex> hold(frozenLock);
            frozen.push_back({id, image, onWindowThread && form ? form->Memo1->Lines().Count() : -1});
            return true;
        });
        if (CreateOnSetUp())
            Create();
    }

    void TearDown() override
    {
        // The lockdown of a test's alarm ends with the test.
        LiftLockdown();
        form.reset();
        SetGuardServiceUpdater({});
        SetMessageBoxAnswerer({});
        SetFileDialogAnswerer({});
        SetSaveDialogAnswerer({});
        SetFolderDialogAnswerer({});
        SetProgramStarter({});
        SetDocumentOpener({});
        SetShutdownStarter({});
        SetInstallLocationCheck({});
        SetEventRecorder({});
        SetProcessSuspender(SuspendNothing);
        SetDecoyPlaces(NoPlaces);
        // A test's own answerer for unexpected boxes goes back in place.
        SetMessageBoxAnswerer([](const MessageBoxRequest& request) -> int {
            ADD_FAILURE() << "unexpected message box: " << testing::PrintToString(request.text);
            return IDOK;
        });
        DeleteSettingsKey();
    }

    // Tests that must prepare the registry first say false and call Create.
    virtual bool CreateOnSetUp() const { return true; }

    void Create() { Application.CreateForm(form); }

    // Shutdowns started on other threads, with a wait for the next one.
    class ThreadShutdowns {
    public:
        void Add(Shutdown started)
        {
            std::lock_guard<std::mutex> hold(lock_);
            started_.push_back(std::move(started));
            SetEvent(added_.get());
        }
        std::vector<Shutdown> Taken() const
        {
            std::lock_guard<std::mutex> hold(lock_);
            return started_;
        }
        size_t Count() const { return Taken().size(); }
        // Waits until there are at least `count`, at most `milliseconds`;
        // the window's messages are not run meanwhile.
        bool WaitFor(size_t count, DWORD milliseconds) const
        {
            const ULONGLONG end = GetTickCount64() + milliseconds;
            while (Count() < count) {
                const ULONGLONG now = GetTickCount64();
                if (now >= end)
                    return false;
                WaitForSingleObject(added_.get(), static_cast<DWORD>(end - now));
            }
            return true;
        }

    private:
        mutable std::mutex lock_;
        std::vector<Shutdown> started_;
        UniqueKernelHandle added_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    };

    // Records of any thread, in the order they came.
    class RecordedEvents {
    public:
        void Add(const ProgramEvent& event)
        {
            std::lock_guard<std::mutex> hold(lock_);
            events_.push_back(event);
        }
        std::vector<ProgramEvent> Taken() const
        {
            std::lock_guard<std::mutex> hold(lock_);
            return events_;
        }
        // Those of one id, as the Event Log shows it.
        std::vector<ProgramEvent> WithId(WORD id) const
        {
            std::vector<ProgramEvent> found;
            for (const ProgramEvent& event : Taken())
                if (LOWORD(event.id) == id)
                    found.push_back(event);
            return found;
        }
        void Clear()
        {
            std::lock_guard<std::mutex> hold(lock_);
            events_.clear();
        }

    private:
        mutable std::mutex lock_;
        std::vector<ProgramEvent> events_;
    };
    // A process the sweep chose; `atLine`: the log's line count when the
    // sweep ran on the window's thread, -1 on another.
    struct Frozen {
        DWORD id;
        std::wstring image;
        int atLine;
    };
    std::vector<Frozen> Freezes() const
    {
        std::lock_guard<std::mutex> hold(frozenLock);
        return frozen;
    }

    std::unique_ptr<TForm1> form;
    RecordedEvents events;
    std::vector<MessageBoxRequest> boxes;
    std::vector<Shutdown> shutdowns;
    std::vector<int> shutdownAtLine;
    ThreadShutdowns watcherShutdowns;
    mutable std::mutex frozenLock;
    std::vector<Frozen> frozen;
    const DWORD windowThread = GetCurrentThreadId();
};
