// The guard service's sign of life: an Information record, "still guarding
// N files", at its start and once a day while it guards, so that a
// collector of forwarded events can list the computers whose guard has
// gone quiet (ended, disabled, never started) instead of taking silence for
// peace.
#pragma once

#include "rtl/Deadline.h"

#include <cstddef>

class THeartbeat {
public:
    // When the next record is due: at once for a new heartbeat.
    const Deadline& Due() const { return due_; }
    // Writes the record when it is due, and sets the next one a day later.
    void BeatIfDue(size_t watchedFiles);

private:
    Deadline due_ = Deadline::After(0);
};

// A day, in milliseconds; a test sets a shorter one (0: the day again).
int HeartbeatMilliseconds();
void SetHeartbeatMilliseconds(int milliseconds);
