#include "watch/ShareTests.h"

#include "rtl/StartThread.h"
#include "rtl/SysUtils.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

struct TShareTests::State {
    Tester tester;
    std::mutex lock;
    std::condition_variable answered;
    std::set<std::wstring> busyRoots;                // guarded by lock
    std::map<std::wstring, FilePresence> results;  // guarded by lock
};

namespace {

// A helper's work: the paths of one root. It holds its own share of the
// state, so it may outlive the tests' owner.
struct RootJob {
    std::shared_ptr<TShareTests::State> state;
    std::wstring root;
    std::vector<std::wstring> paths;
};

unsigned __stdcall TestRoot(void* parameter)
{
    const std::unique_ptr<RootJob> job(static_cast<RootJob*>(parameter));
    TShareTests::State& state = *job->state;
    for (const std::wstring& path : job->paths) {
        try {
            const FilePresence presence = state.tester(path);
            std::lock_guard<std::mutex> hold(state.lock);
            state.results[path] = presence;
        } catch (...) {
            // No result: the path keeps the one it had, and is tested again next time.
        }
    }
    {
        std::lock_guard<std::mutex> hold(state.lock);
        state.busyRoots.erase(job->root);
    }
    state.answered.notify_all();
    return 0;
}

// A path with no root of its own (a relative one) is its own group.
std::wstring GroupOf(const std::wstring& path)
{
    std::wstring root = PathRoot(path);
    return root.empty() ? path : root;
}

}  // namespace

TShareTests::TShareTests(Tester tester) : state_(std::make_shared<State>())
{
    state_->tester = std::move(tester);
}

TShareTests::TShareTests() : TShareTests(TestFilePresence) {}

TShareTests::~TShareTests() = default;

void TShareTests::Start(const std::vector<std::wstring>& paths)
{
    std::map<std::wstring, std::vector<std::wstring>> byRoot;
    for (const std::wstring& path : paths)
        byRoot[GroupOf(path)].push_back(path);
    started_.clear();
    for (auto& [root, rootPaths] : byRoot) {
        {
            std::lock_guard<std::mutex> hold(state_->lock);
            if (!state_->busyRoots.insert(root).second)
                continue;  // still at work on this root
        }
        auto job = std::make_unique<RootJob>(RootJob{state_, root, std::move(rootPaths)});
        if (!StartThread(TestRoot, job.get())) {
            // No thread to spare: tried again at the next start.
            std::lock_guard<std::mutex> hold(state_->lock);
            state_->busyRoots.erase(root);
            continue;
        }
        job.release();  // the helper's now
        started_.insert(root);
    }
}

std::vector<std::optional<FilePresence>> TShareTests::Results(const std::vector<std::wstring>& paths,
                                                              DWORD milliseconds)
{
    std::unique_lock<std::mutex> hold(state_->lock);
    state_->answered.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] {
        for (const std::wstring& root : started_)
            if (state_->busyRoots.count(root))
                return false;
        return true;
    });
    started_.clear();
    std::vector<std::optional<FilePresence>> results;
    std::map<std::wstring, FilePresence> kept;
    for (const std::wstring& path : paths) {
        const auto found = state_->results.find(path);
        if (found == state_->results.end()) {
            results.emplace_back();
            continue;
        }
        results.emplace_back(found->second);
        kept.insert(*found);
    }
    // Paths no longer asked for are dropped; a helper still at work on one
    // may bring it back, to be dropped the next time.
    state_->results = std::move(kept);
    return results;
}
