// Whether the service's last run ended without being stopped (ended from
// outside, or failed): a volatile registry key is made at every start and
// removed at every stop, so it is still there at a start only when the run
// before ended otherwise. It goes with the system's restart, which ends
// every run.
#pragma once

// How many starts since the system started followed such an end; 0 when
// the run before this one was stopped, or there was none.
unsigned MarkRunBegun();
void MarkRunEnded();
