// The IPv4 address of a host given by name or as a dotted address, from
// the system's resolver, within the deadline. Raises EIdSocketError when
// there is none, also for an empty name, and with WSAETIMEDOUT when the
// deadline passes first.
#pragma once

#include "net/Socket.h"

#include <string>

sockaddr_in ResolveIPv4(const std::wstring& host, unsigned short port, const Deadline& deadline);
