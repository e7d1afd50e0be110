// The freeze at an alarm: every process that could be encrypting is
// suspended at once, so that nothing more is lost during the seconds a
// forced shutdown takes. Spared are the program itself, the shutdown it
// started, and what the shutdown and the session need. Nothing frozen is
// ever resumed, ended or written to: the shutdown ends it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// What the sweep knows of one process when it decides.
struct ProcessFacts {
    DWORD id = 0;
    DWORD parentId = 0;
    std::wstring_view exeName;    // as the system's list of processes gives it
    std::wstring_view imagePath;  // the full path of its image; empty when unknown or not needed
    bool critical = false;        // marked critical by the system
};

// Whom the sweep spares besides the system's own processes.
struct Sparing {
    DWORD ownId = 0;
    std::wstring_view systemFolder;
    std::span<const DWORD> shutdownIds;  // the program's own shutdowns running now
};

// A shutdown the program started: its child, from the system folder's
// shutdown.exe. The sweep knows it so even when it runs while the start
// has not yet said which process it made.
bool IsOwnShutdown(const ProcessFacts& process, const Sparing& sparing);

// True for the processes the freeze leaves running: the kernel's own
// entries, the programs of the session by their image in the system
// folder, the critical ones, the program, and its shutdowns with the
// console each runs in.
bool SparedFromFreeze(const ProcessFacts& process, const Sparing& sparing);

// How many of the newest processes the sweep has done when it calls its
// `afterTheNewest`.
constexpr size_t kNewestFirst = 8;

// Suspends, from the calling thread, every process it can open that is not
// spared, the newest first: an encryptor is most likely among the programs
// started last. Those it cannot open are skipped. Once the newest
// kNewestFirst are done (all, where fewer run), it calls `afterTheNewest`
// and goes on; not at all where it has no list. Returns how many it
// suspended.
size_t FreezeProcesses(const std::function<void()>& afterTheNewest = {});

// Unit tests record the sweep's choice here instead of suspending: it is
// called for each process the sweep would suspend, with its image where
// the sweep read it (for the spared names only), and true counts it as
// frozen. An empty function puts the real suspend back.
using ProcessSuspender = std::function<bool(DWORD id, const std::wstring& imagePath)>;
void SetProcessSuspender(ProcessSuspender suspender);
