// The monitoring cycle: every listed file and every file slot must still
// exist; each one that does not is logged, turns the banner into an alarm
// and starts a forced shutdown.
#include "app/Unit1.h"

#include "rtl/SysUtils.h"
#include "watch/Shutdown.h"

namespace {

constexpr const wchar_t* kListTitle = L" 檔案清單(不含隱藏檔、系統檔、資料夾)";

// Switches the timer on again however the cycle ends, so that an error in
// it can never leave monitoring silently off.
class TimerRestart {
public:
    explicit TimerRestart(TTimer& timer) : timer_(timer) { timer_.SetEnabled(false); }
    ~TimerRestart() { timer_.SetEnabled(true); }
    TimerRestart(const TimerRestart&) = delete;
    TimerRestart& operator=(const TimerRestart&) = delete;

private:
    TTimer& timer_;
};

}  // namespace

void TForm1::RaiseAlarm(const std::wstring& path)
{
    Memo1->Lines().Add(Edit23->Text() + L"  " + path + L" ==> 不存在！");
    Button36->SetEnabled(true);
    Button36->SetCaption(L"中獎了，按這裡關機！");
    StartForcedShutdown();
}

void TForm1::Timer1Timer()
{
    TimerRestart restart(*Timer1);
    Edit23->SetText(TimeStamp());
    Edit23->SetText(Edit23->Text() + kListTitle);

    for (int row = 1; row < StringGrid1->RowCount(); ++row) {
        const std::wstring path = StringGrid1->Cells(1, row);
        // A blank cell holds no file: the layout's initial rows reach here
        // only when start-up failed before the first rebuild. It must not
        // shut the computer down.
        if (path.empty())
            continue;
        if (!FileExists(path))
            RaiseAlarm(path);
    }
    for (TEdit* slot : FileSlots()) {
        const std::wstring path = slot->Text();
        if (!path.empty() && !FileExists(path))
            RaiseAlarm(path);
    }
    Memo1->Lines().Add(Edit23->Text() + L"  恭喜，檔案都還在！");
}

void TForm1::Button27Click()
{
    Button36->SetCaption(L"監控中...");
    Timer1->SetEnabled(true);
}

void TForm1::Button40Click()
{
    Button36->SetCaption(L"暫停監控...！");
    Timer1->SetEnabled(false);
}

void TForm1::Button36Click() {}
