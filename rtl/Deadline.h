// One time limit, the one way every layer says when a wait must end: for a
// whole operation made of many waits (a fetch, a mail send, a look-up, a
// service's start), for one read or send, or for the next check of a
// guard. A wait with a time-out of its own takes the smaller of the two,
// so that a peer that answers just in time, again and again, cannot hold
// the caller for longer than the whole.
#pragma once

#include "rtl/Exception.h"

#include <functional>

// The operation ran past its overall deadline (the network components'
// name for it).
class EIdDeadlinePassed : public Exception {
public:
    explicit EIdDeadlinePassed(int milliseconds);
};

// Answers whether the waiting thread has been asked to stop. Empty: never.
using StopRequested = std::function<bool()>;

class Deadline {
public:
    Deadline() = default;  // none: every wait keeps its own time-out
    // From now on; 0 or less is none (a component's time-out property).
    explicit Deadline(int milliseconds);
    // From now on; below 0 is none, and 0 has passed at once (a wait's
    // time-out).
    static Deadline After(int milliseconds);

    // This deadline or one that ends after the milliseconds from now,
    // whichever comes first. 0 or less adds nothing.
    Deadline Sooner(int milliseconds) const;

    bool None() const { return end_ == kNever; }
    bool Passed() const;
    // Raises EIdDeadlinePassed once it has passed.
    void Check() const;

    // Milliseconds left, at most INT_MAX, 0 once it has passed; -1 for none.
    int Left() const;
    // A wait's own time-out cut to what is left. An own time-out below 0 or
    // of 0 (the system's) becomes what is left.
    int Limit(int timeoutMilliseconds) const;
    // For the socket waits that take a stop request; empty for none.
    StopRequested Stop() const;

private:
    static constexpr unsigned long long kNever = ~0ULL;
    unsigned long long end_ = kNever;  // a GetTickCount64 value
    int milliseconds_ = 0;             // as given, for the message
};
