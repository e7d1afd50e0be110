// One time limit for a whole operation that is made of many waits (a
// fetch, a mail send, a look-up). Each wait has its own time-out as well;
// it takes the smaller of the two, so that a peer that answers just in
// time, again and again, cannot hold the caller for longer than the whole.
#pragma once

#include "net/Socket.h"

#include <string>
#include <string_view>

// The operation ran past its overall deadline.
class EIdDeadlinePassed : public Exception {
public:
    explicit EIdDeadlinePassed(int milliseconds);
};

class Deadline {
public:
    Deadline() = default;  // none: every wait keeps its own time-out
    // From now on; 0 or less is none.
    explicit Deadline(int milliseconds);

    // This deadline or one that ends after the milliseconds from now,
    // whichever comes first. 0 or less adds nothing.
    Deadline Sooner(int milliseconds) const;

    bool Passed() const;
    // Raises EIdDeadlinePassed once it has passed.
    void Check() const;

    // A wait's own time-out cut to what is left (0 once nothing is). An own
    // time-out below 0 or of 0 (the system's) becomes what is left.
    int Limit(int timeoutMilliseconds) const;
    // For the socket waits that take a stop request; empty when there is
    // no deadline.
    StopRequested Stop() const;

private:
    ULONGLONG end_ = 0;    // tick count; 0 is none
    int milliseconds_ = 0; // as given, for the message
};

// The socket operations of net/Socket.h under a deadline: each raises
// EIdDeadlinePassed once the deadline is what ended it, and otherwise the
// error it raises on its own.
UniqueSocket ConnectTcp(const std::wstring& host, unsigned short port, int family, int timeoutMilliseconds,
                        const Deadline& deadline);
void SendAll(SOCKET socket, std::string_view bytes, int timeoutMilliseconds, const Deadline& deadline);
// Whether the socket became readable within the time-out.
bool WaitToRead(SOCKET socket, int timeoutMilliseconds, const Deadline& deadline);
