// The guard service's pause as the window holds it: taken at "停止監控",
// let go at "開始監控". A pause the window cannot hold is never shown as
// held: where the service is there and does not pause, monitoring goes on;
// where a held pause breaks and none can be had again (the service
// restarted, or another program took its pipe), or this session is
// disconnected, the window monitors again and says so, and pauses the
// service again only at a new "停止監控".
#include "app/Unit1.h"

#include "rtl/SysUtils.h"

namespace {

constexpr const wchar_t* kPauseRefusedLine = L" 守護服務沒有暫停，仍在監控：請稍後再按「停止監控」";
constexpr const wchar_t* kPauseLostLine =
    L" 守護服務的暫停已中斷（服務已重新啟動或停止），守護服務又在監控：恢復監控，要暫停請再按「停止監控」";
constexpr const wchar_t* kSessionLeftLine =
    L" 此工作階段已中斷連線，守護服務的暫停已結束，守護服務又在監控：恢復監控，要暫停請再按「停止監控」";

}  // namespace

// On the pause's own thread: the window's thread hears of it.
TPauseRequest::PauseLost TForm1::ServicePauseLostCallback()
{
    return [this, queue = Queue()] {
        queue->Post([this] {
            if (servicePause_.Lost())  // not let go or asked for again meanwhile
                EndServicePause(kPauseLostLine);
        });
    };
}

// True where the window may show monitoring as stopped: the service has
// paused, or none runs.
bool TForm1::PauseGuardService()
{
    if (servicePause_.Request()) {
        // Only a held pause needs them; the session service runs by now.
        sessionNotices_.Register(Handle());
        return true;
    }
    if (servicePause_.NoService())
        return true;
    Memo1->Lines().Add(TimeStamp() + kPauseRefusedLine);
    return false;
}

void TForm1::EndServicePause(const std::wstring& why)
{
    servicePause_.Release();
    Memo1->Lines().Add(TimeStamp() + why);
    StartMonitoring();
}

// A pause taken in a session stays while it is locked, and ends once it is
// disconnected: a switch to another user, or a remote session left, must
// not leave the whole computer unguarded for as long as it stays so.
void TForm1::SessionChanged(WPARAM change, LPARAM session)
{
    DWORD own = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &own) || static_cast<DWORD>(session) != own)
        return;
    if (SessionChangeEndsPause(change) && servicePause_.Held())
        EndServicePause(kSessionLeftLine);
}
