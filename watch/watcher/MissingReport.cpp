#include "watch/watcher/MissingReport.h"

std::vector<std::wstring> TMissingReport::Missing(const std::vector<std::wstring>& files,
                                                  const std::vector<FilePresence>& presence)
{
    std::vector<std::wstring> missing;
    std::set<std::wstring> goneNow;
    for (size_t i = 0; i < files.size() && i < presence.size(); ++i) {
        if (presence[i] == FilePresence::Present) {
            reported_.erase(files[i]);
        } else if (presence[i] == FilePresence::Missing && !reported_.contains(files[i])) {
            missing.push_back(files[i]);
            goneNow.insert(files[i]);
        }
    }
    reported_.merge(goneNow);
    return missing;
}
