// What the setup program asks of the program about the service, by an
// argument of its own: register it (or re-point it at this file) and start
// it, stop it before its file is replaced, remove it.
#pragma once

#include <optional>
#include <string>

// The process's exit code for such an argument; none for any other.
std::optional<int> RunServiceSetupCommand(const std::wstring& argument);
