#include "service/ServiceSetup.h"

std::optional<int> RunServiceSetupCommand(const std::wstring&) { return std::nullopt; }
