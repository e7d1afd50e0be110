// The ping of the mail test tab: six echoes with half a second between.
#include "app/Unit1.h"

#include "rtl/Text.h"

void TForm1::Button7Click()
{
    for (int attempt = 0; attempt <= 5; ++attempt) {
        IdIcmpClient1.Host = Edit5->Text();
        IdIcmpClient1.Ping();
        // The host and the time run together, as the tool has always shown them.
        Memo1->Lines().Add(IntToStr(attempt) + L" " + Edit5->Text() +
                           IntToStr(IdIcmpClient1.ReplyStatus().MsRoundTripTime) + L" ms");
        Sleep(500);
    }
}
