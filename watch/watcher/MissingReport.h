// Which watched files the watcher reports missing: each when it goes
// missing, once for every place it is watched in, as the cycle would, and
// again only once it came back. The notices of one deletion (the files,
// then their folder) so give one alarm. A file whose drive, volume or share
// does not answer is neither: the cycle tells of it.
#pragma once

#include "rtl/FilePresence.h"

#include <set>
#include <string>
#include <vector>

class TMissingReport {
public:
    // From one batch of tests, the files and what each test found: those
    // to report now.
    std::vector<std::wstring> Missing(const std::vector<std::wstring>& files,
                                      const std::vector<FilePresence>& presence);
    // Paths handed over again: what was reported is judged afresh, as it
    // may have come back while nothing watched it.
    void Forget() { reported_.clear(); }

private:
    std::set<std::wstring> reported_;
};
