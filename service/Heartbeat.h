// The guard service's sign of life: an Information record, "still guarding
// N files", at its start and once a day while it guards, so that a
// collector of forwarded events can list the computers whose guard has
// gone quiet (ended, disabled, never started) instead of taking silence for
// peace.
#pragma once

#include <windows.h>

#include <cstddef>

class THeartbeat {
public:
    // When the next record is due, on GetTickCount64's clock: at once for
    // a new heartbeat.
    ULONGLONG Due() const { return due_; }
    // Writes the record when it is due at `now`, and sets the next one a
    // day later.
    void BeatIfDue(ULONGLONG now, size_t watchedFiles);

private:
    ULONGLONG due_ = 0;
};

// A day, in milliseconds; a test sets a shorter one (0: the day again).
ULONGLONG HeartbeatMilliseconds();
void SetHeartbeatMilliseconds(ULONGLONG milliseconds);
