#include "watch/watcher/WatchedFolder.h"

#include <algorithm>

DWORD NoticeBufferBytes(DWORD asked, bool remote)
{
    return remote ? std::min(asked, kShareNoticeBufferBytes) : asked;
}

bool StartRead(WatchedFolder& folder)
{
    folder.overlapped = OVERLAPPED{};
    const bool reading = ReadDirectoryChangesW(folder.handle.get(), folder.buffer.data(),
                                               static_cast<DWORD>(folder.buffer.size() * sizeof(DWORD)), FALSE,
                                               kNoticeFilter, nullptr, &folder.overlapped, nullptr) != FALSE;
    folder.stage = reading ? ReadStage::Reading : ReadStage::Open;
    return reading;
}

void CloseFolder(WatchedFolder& folder)
{
    folder.deviceNotice.reset();
    folder.handle.reset();
    folder.finalPath.clear();
    folder.stage = ReadStage::Closed;
}

bool ReleaseFolder(WatchedFolder& folder, bool closeNow)
{
    const bool reading = folder.stage == ReadStage::Reading;
    folder.stage = ReadStage::Released;
    folder.deviceNotice.reset();
    if (!reading)
        return false;
    if ((!CancelIoEx(folder.handle.get(), &folder.overlapped) && GetLastError() != ERROR_NOT_FOUND) || closeNow)
        folder.handle.reset();
    return true;
}
