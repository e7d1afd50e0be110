#include "watch/watcher/ShareJobs.h"

#include <utility>

namespace {

// The job a packet hands back, taken out of those under way; none where
// the packet is not one of the watcher's own.
template <class Job>
std::unique_ptr<Job> TakeJob(std::map<const OVERLAPPED*, std::unique_ptr<Job>>& jobs, const OVERLAPPED* overlapped)
{
    const auto found = jobs.find(overlapped);
    if (found == jobs.end())
        return nullptr;
    std::unique_ptr<Job> job = std::move(found->second);
    jobs.erase(found);
    return job;
}

// Starts the job's helper; the job stays under way only where one started.
template <class Job>
bool Start(std::map<const OVERLAPPED*, std::unique_ptr<Job>>& jobs, std::unique_ptr<Job> job, HANDLE port,
           ULONG_PTR packetKey, const std::shared_ptr<void>& keepAlive)
{
    Job& started = *job;
    jobs.emplace(&started.overlapped, std::move(job));
    if (StartShareJob(started, port, packetKey, keepAlive))
        return true;
    const DWORD error = GetLastError();
    jobs.erase(&started.overlapped);
    SetLastError(error);
    return false;
}

}  // namespace

ShareJobs::ShareJobs(HANDLE port, std::shared_ptr<void> keepAlive) : port_(port), keepAlive_(std::move(keepAlive))
{
}

bool ShareJobs::StartOpening(const std::wstring& key, const std::wstring& text, bool testWhole)
{
    auto open = std::make_unique<ShareOpening>();
    open->key = key;
    open->text = text;
    open->testWhole = testWhole;
    return Start(opening_, std::move(open), port_, kOpenedKey, keepAlive_);
}

std::unique_ptr<ShareOpening> ShareJobs::TakeOpened(const OVERLAPPED* overlapped)
{
    return TakeJob(opening_, overlapped);
}

std::vector<std::unique_ptr<ShareOpening>> ShareJobs::TakeAbandonedOpenings()
{
    std::vector<std::unique_ptr<ShareOpening>> abandoned;
    for (auto it = opening_.begin(); it != opening_.end();) {
        if (!it->second->abandoned.load()) {
            ++it;
            continue;
        }
        abandoned.push_back(std::move(it->second));
        it = opening_.erase(it);
    }
    return abandoned;
}

bool ShareJobs::StartTest(std::vector<std::wstring> files)
{
    auto test = std::make_unique<ShareTest>();
    test->files = std::move(files);
    test->handOver = handOver_;
    return Start(testing_, std::move(test), port_, kTestedKey, keepAlive_);
}

std::unique_ptr<ShareTest> ShareJobs::TakeTested(const OVERLAPPED* overlapped)
{
    std::unique_ptr<ShareTest> test = TakeJob(testing_, overlapped);
    if (test && test->handOver != handOver_)
        return nullptr;  // paths handed over before the latest
    return test;
}

bool ShareJobs::DropAbandonedTests()
{
    return std::erase_if(testing_, [](const auto& entry) { return entry.second->abandoned.load(); }) != 0;
}

void ShareJobs::LeaveToProcess()
{
    for (auto& [overlapped, open] : opening_)
        open.release();
    for (auto& [overlapped, test] : testing_)
        test.release();
    opening_.clear();
    testing_.clear();
}
