// The freeze at an alarm: every process that could be encrypting is
// suspended at once, so that nothing more is lost during the seconds a
// forced shutdown takes. Spared are the program itself, the shutdown it
// started, and what the shutdown and the session need. Nothing frozen is
// ever resumed, ended or written to: the shutdown ends it.
#pragma once

#include "rtl/Process.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the sweep knows of one process when it decides.
struct ProcessFacts {
    DWORD id = 0;
    DWORD parentId = 0;
    std::wstring_view exeName;    // as the system's list of processes gives it
    std::wstring_view imagePath;  // the full path of its image; empty when unknown or not needed
    bool critical = false;        // marked critical by the system
    LONGLONG createTime = 0;      // as the list gives it; 0 where it leaves it out
};

// A process of the system whose children the sweep may spare by their
// image and their parent: services.exe, wininit.exe and winlogon.exe of the
// system folder, and each svchost.exe that services.exe started.
struct SessionParent {
    DWORD id = 0;
    LONGLONG createTime = 0;
    std::wstring_view name;  // as the rules spell it
};

// Whom the sweep spares besides the system's own processes, and where the
// system's programs are. Images read as the system has them: a 32-bit
// program's children from its system32 are in SysWOW64, while the
// session's programs are 64-bit ones in System32 on 64-bit Windows.
struct Sparing {
    DWORD ownId = 0;
    std::wstring_view systemFolder;   // System32, as GetSystemDirectoryW gives it to 32-bit and 64-bit programs
    std::wstring_view wow64Folder;    // SysWOW64; empty on 32-bit Windows
    std::wstring_view windowsFolder;  // of the system, for its servicing stack
    std::span<const DWORD> shutdownIds;  // the program's own shutdowns running now
    // The program's own file: every process of it, the window program or
    // the guard service, is spared, so that each may raise the alarm.
    std::wstring_view ownImage = {};
    // Those processes running now: each may start the shutdown, and their
    // shutdowns are spared as the program's own are.
    std::span<const DWORD> guardIds = {};
    // The session's parents running now (SessionParentsAmong).
    std::span<const SessionParent> sessionParents = {};
};


// A shutdown the program started: its child, or a child of another process
// of its file, from shutdown.exe in the system folder as the program sees
// it or as the system does (System32, SysWOW64), or its child whose id a
// start of the shutdown returned. The
// sweep knows it so even when it runs while the start has not yet said
// which process it made.
bool IsOwnShutdown(const ProcessFacts& process, const Sparing& sparing);

// True for the processes the freeze leaves running: the kernel's own
// entries, the programs of the session by their image in System32 (those
// that a disguise would copy, only as a child of the parent the system
// starts them from, which started before them), the
// servicing stack by its image in the Windows folder, the critical ones,
// the program and every other process of its file, and its shutdowns with
// the console each runs in.
bool SparedFromFreeze(const ProcessFacts& process, const Sparing& sparing);

// Asks the system once for what every sweep needs before it lists any
// process, enables the debug privilege, makes the memory of the sweep's
// list and learns the session's parents running now, so that an alarm need
// not. Called at start-up (PrepareAlarm); a sweep without it asks for
// itself.
void PrepareFreeze();

// Freezes processes by the rules above, from the calling thread: the one
// sweep of an alarm and the lockdown after it share it.
class ProcessFreezer {
public:
    // Takes the system's folders and the program's image, with the debug
    // privilege enabled (the program runs as administrator; without it
    // fewer processes open), as PrepareFreeze made them, or asks now.
    ProcessFreezer();
    ProcessFreezer(const ProcessFreezer&) = delete;
    ProcessFreezer& operator=(const ProcessFreezer&) = delete;

    // Without the system folder the session's own programs cannot be told
    // apart, and freezing them would hold up the shutdown itself: nothing
    // is frozen then.
    bool Ready() const { return !system_.empty(); }

    // Learns the other processes of the program's file and the shutdowns of
    // each among `processes`, before any of them is frozen: a console
    // started for one is newer than it, and a shutdown newer than its guard.
    void LearnOwnShutdowns(std::span<const RunningProcess> processes);
    // Learns the session's parents among `processes` that neither it nor an
    // earlier sweep has asked of: each services.exe, wininit.exe and
    // winlogon.exe spared by its image, then each svchost.exe spared as a
    // child of services.exe. Those no longer in the list are forgotten.
    void LearnSessionParents(std::span<const RunningProcess> processes);
    bool IsKnownShutdown(DWORD id) const;
    // The program itself, or another process of its file.
    bool IsGuard(DWORD id) const;

    // Suspends the process unless it is spared or cannot be opened (gone,
    // protected, refused). With `decideNow` false, a process whose facts
    // are not known yet (the list names no image for it, or it is the
    // program's child and its image cannot be read) is left undecided, for
    // a later look: Wine fills them in only once a new process has set
    // itself up, Windows as it makes it.
    enum class Outcome { Frozen, NotFrozen, Undecided };
    Outcome Freeze(const RunningProcess& entry, bool decideNow = true);

private:
    // The facts of a process it could open; its image only where a rule
    // asks for one, which saves a call to the system per process.
    ProcessFacts FactsOf(const RunningProcess& entry, HANDLE process);
    bool FactsKnown(const ProcessFacts& facts) const;
    // The image of `process` in image_: true where it has one.
    bool ReadImage(HANDLE process);
    Sparing Rules() const;

    DWORD ownId_ = 0;
    std::wstring system_, wow64_, windows_;
    std::wstring ownImage_, ownName_;  // the program's file, and its name alone
    std::vector<DWORD> started_;    // the ids the latest starts of the shutdown returned
    std::vector<DWORD> shutdowns_;  // the program's own shutdowns, running now
    std::vector<DWORD> guards_;     // the other processes of its file
    std::vector<SessionParent> parents_;
    std::vector<std::pair<DWORD, LONGLONG>> parentsAsked_;  // each candidate once
    // Room for a common path at first, and for the longest there is once an
    // image needs it, so that only an image without a file leaves it empty:
    // an alarm's freezer is made at the alarm, and under Wine the longest
    // path's room took it a quarter of a millisecond.
    std::vector<wchar_t> image_;
};

// How many of the newest processes the sweep has done (frozen, spared or
// skipped) when it calls its `afterTheNewest`: entries of the system's
// list, the program and its own shutdowns not counted.
constexpr size_t kNewestFirst = 8;

// Suspends, from the calling thread, every process it can open that is not
// spared, the newest first: an encryptor is most likely among the programs
// started last. Those it cannot open are skipped. Once the newest
// kNewestFirst are done (all, where fewer run), it calls `afterTheNewest`
// with the list it sweeps and goes on; not at all where it has no list. It
// calls `frozen` with each process it suspended. Returns how many it
// suspended.
size_t FreezeProcesses(const std::function<void(std::span<const RunningProcess>)>& afterTheNewest = {},
                       const std::function<void(const RunningProcess&)>& frozen = {});

// Unit tests record the sweep's choice here instead of suspending: it is
// called for each process the sweep would suspend, with its image where
// the sweep read it (for the spared names only), and true counts it as
// frozen. An empty function puts the real suspend back.
using ProcessSuspender = std::function<bool(DWORD id, const std::wstring& imagePath)>;
void SetProcessSuspender(ProcessSuspender suspender);
