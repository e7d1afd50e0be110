#include "service/Heartbeat.h"

#include "watch/EventLog.h"

#include <atomic>

namespace {

constexpr ULONGLONG kDayMilliseconds = 24ull * 60 * 60 * 1000;

std::atomic<ULONGLONG> interval{kDayMilliseconds};

}  // namespace

ULONGLONG HeartbeatMilliseconds() { return interval; }

void SetHeartbeatMilliseconds(ULONGLONG milliseconds)
{
    interval = milliseconds == 0 ? kDayMilliseconds : milliseconds;
}

void THeartbeat::BeatIfDue(ULONGLONG now, size_t watchedFiles)
{
    if (now < due_)
        return;
    ReportServiceHeartbeat(watchedFiles);
    due_ = now + HeartbeatMilliseconds();
}
