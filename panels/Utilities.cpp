// The small utilities of the TCP and utilities tab: the open and save
// dialog tests, the run tool and the display of the program's parameters.
#include "app/Unit1.h"

#include "rtl/Process.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

namespace {

constexpr const wchar_t* kNoFileChosen = L"沒選擇檔案！";

}  // namespace

void TForm1::Button4Click()
{
    if (OpenDialog1.Execute(Handle())) {
        Memo1->Lines().Add(OpenDialog1.FileName);
        Edit8->SetText(OpenDialog1.FileName);
    } else {
        Memo1->Lines().Add(kNoFileChosen);
    }
}

void TForm1::Button5Click()
{
    if (SaveDialog1.Execute(Handle()))
        Memo1->Lines().Add(SaveDialog1.FileName);
    else
        Memo1->Lines().Add(kNoFileChosen);
}

void TForm1::Button15Click()
{
    // Notepad is the system's own, by its full path: a notepad.exe in the
    // current folder or on PATH is never the one started.
    StartProgram(SystemProgramPath(L"notepad.exe"), L"Notepad.exe f:\\myip.html");
    // Opening the named file with its default action is the tool's job.
    OpenDocument(Edit8->Text());
}

void TForm1::Button26Click()
{
    // The count, then the program's path and every parameter but the last:
    // the list stops one short of the count, and each piece shows at once.
    Edit13->SetText(L"");
    Edit13->SetText(Edit13->Text() + IntToStr(ParamCount()) + L":");
    for (int i = 0; i <= ParamCount() - 1; ++i)
        Edit13->SetText(Edit13->Text() + ParamStr(i) + L" , ");
}
