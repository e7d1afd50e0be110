// The watcher's jobs under way on shares' helper threads (ShareHelper.h):
// the openings of share folders and the tests of files on shares, each
// known by its packet's overlapped structure until the helper hands it
// back, and the hand-over of paths that a test's result belongs to. Only
// the watcher's thread touches it.
#pragma once

#include "watch/watcher/ShareHelper.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ShareJobs {
public:
    // The packets' keys, set apart from the folders' (which are their
    // addresses) and from the window thread's wake-up (0).
    static constexpr ULONG_PTR kOpenedKey = 1;
    static constexpr ULONG_PTR kTestedKey = 2;

    // `port` is the watcher's, whose owner `keepAlive` holds for as long as
    // a helper runs.
    ShareJobs(HANDLE port, std::shared_ptr<void> keepAlive);
    ShareJobs(const ShareJobs&) = delete;
    ShareJobs& operator=(const ShareJobs&) = delete;

    // A share's folder opened on a helper. False where no helper could be
    // made (its error in GetLastError).
    bool StartOpening(const std::wstring& key, const std::wstring& text, bool testWhole);
    // The opening a packet hands back, or none where the packet is not one.
    std::unique_ptr<ShareOpening> TakeOpened(const OVERLAPPED* overlapped);
    // Openings whose helper could post no packet (it closed the handle).
    std::vector<std::unique_ptr<ShareOpening>> TakeAbandonedOpenings();

    // Paths handed over again: a test still under way reports nothing.
    void NewHandOver() { ++handOver_; }
    // Files on shares tested on a helper. False where no helper could be made.
    bool StartTest(std::vector<std::wstring> files);
    // The test a packet hands back, where it tested paths of the latest
    // hand-over.
    std::unique_ptr<ShareTest> TakeTested(const OVERLAPPED* overlapped);
    // Drops the tests whose helper could hand back no result: true where
    // there were any, which the cycle must test.
    bool DropAbandonedTests();

    // At the end: a test's packet that came back in the drain.
    void DropTest(const OVERLAPPED* overlapped) { testing_.erase(overlapped); }
    // Jobs still with their helpers are left to the process.
    void LeaveToProcess();

private:
    HANDLE port_;
    std::shared_ptr<void> keepAlive_;
    std::map<const OVERLAPPED*, std::unique_ptr<ShareOpening>> opening_;
    std::map<const OVERLAPPED*, std::unique_ptr<ShareTest>> testing_;
    unsigned handOver_ = 0;  // paths and arm state taken over so far
};
