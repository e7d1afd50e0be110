#include "service/Heartbeat.h"

#include "watch/EventLog.h"

#include <atomic>

namespace {

constexpr int kDayMilliseconds = 24 * 60 * 60 * 1000;

std::atomic<int> interval{kDayMilliseconds};

}  // namespace

int HeartbeatMilliseconds() { return interval; }

void SetHeartbeatMilliseconds(int milliseconds)
{
    interval = milliseconds <= 0 ? kDayMilliseconds : milliseconds;
}

void THeartbeat::BeatIfDue(size_t watchedFiles)
{
    if (!due_.Passed())
        return;
    ReportServiceHeartbeat(watchedFiles);
    due_ = Deadline::After(HeartbeatMilliseconds());
}
