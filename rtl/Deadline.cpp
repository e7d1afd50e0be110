#include "rtl/Deadline.h"

#include <windows.h>

#include <algorithm>
#include <climits>

EIdDeadlinePassed::EIdDeadlinePassed(int milliseconds)
    : Exception(L"The operation did not finish within " + std::to_wstring(milliseconds) + L" ms.")
{
}

Deadline::Deadline(int milliseconds)
{
    if (milliseconds > 0)
        *this = After(milliseconds);
}

Deadline Deadline::After(int milliseconds)
{
    Deadline deadline;
    if (milliseconds >= 0) {
        deadline.end_ = GetTickCount64() + static_cast<unsigned long long>(milliseconds);
        deadline.milliseconds_ = milliseconds;
    }
    return deadline;
}

Deadline Deadline::Sooner(int milliseconds) const
{
    const Deadline other(milliseconds);
    return end_ <= other.end_ ? *this : other;
}

bool Deadline::Passed() const { return !None() && GetTickCount64() >= end_; }

void Deadline::Check() const
{
    if (Passed())
        throw EIdDeadlinePassed(milliseconds_);
}

int Deadline::Left() const
{
    if (None())
        return -1;
    const unsigned long long now = GetTickCount64();
    return now >= end_ ? 0 : static_cast<int>(std::min<unsigned long long>(end_ - now, INT_MAX));
}

int Deadline::Limit(int timeoutMilliseconds) const
{
    if (None())
        return timeoutMilliseconds;
    const int left = Left();
    return timeoutMilliseconds <= 0 ? left : std::min(timeoutMilliseconds, left);
}

StopRequested Deadline::Stop() const
{
    if (None())
        return {};
    return [end = end_] { return GetTickCount64() >= end; };
}
