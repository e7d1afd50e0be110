#include "forms/Dialogs.h"

#include "forms/Application.h"
#include "forms/Form.h"

#include "rtl/Handle.h"

#include <commdlg.h>
#include <shlobj.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

MessageBoxAnswerer& MessageBoxHook()
{
    static MessageBoxAnswerer hook;
    return hook;
}

FileDialogAnswerer& FileDialogHook()
{
    static FileDialogAnswerer hook;
    return hook;
}

FileDialogAnswerer& SaveDialogHook()
{
    static FileDialogAnswerer hook;
    return hook;
}

FolderDialogAnswerer& FolderDialogHook()
{
    static FolderDialogAnswerer hook;
    return hook;
}

// The browser's pointer to an item list is freed by the shell's allocator.
struct ItemListDeleter {
    void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};

// With BIF_VALIDATE the browser asks here about a typed name that is no
// folder; answering 1 keeps it open, so the user can correct the name.
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM)
{
    if (message == BFFM_VALIDATEFAILEDW) {
        const std::wstring typed = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
        ShowMessageBox(dialog, typed + L"\n找不到這個資料夾，請重新輸入。", L"選擇資料夾", MB_OK | MB_ICONWARNING);
        return 1;
    }
    return 0;
}

// Shows the open or save dialog (whichever `show` is) starting from the
// given folder and name; on OK the name becomes the chosen full path.
bool ExecuteFileDialog(BOOL(WINAPI* show)(OPENFILENAMEW*), DWORD flags, HWND owner, const std::wstring& initialDir,
                       std::wstring& fileName)
{
    // Long paths are allowed; the buffer is the dialog's limit, not ours.
    std::vector<wchar_t> buffer(32768, L'\0');
    fileName.copy(buffer.data(), buffer.size() - 1);
    OPENFILENAMEW request{};
    request.lStructSize = sizeof(request);
    request.hwndOwner = owner;
    request.lpstrFile = buffer.data();
    request.nMaxFile = static_cast<DWORD>(buffer.size());
    request.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    request.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER | flags;
    if (!show(&request))
        return false;
    fileName = buffer.data();
    return true;
}

}  // namespace

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags)
{
    if (MessageBoxHook())
        return MessageBoxHook()(MessageBoxRequest{owner, text, caption, flags});
    return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

void ShowMessage(const std::wstring& text)
{
    const HWND owner = Application.MainForm() ? Application.MainForm()->Handle() : nullptr;
    ShowMessageBox(owner, text, Application.Title(), MB_OK);
}

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) { MessageBoxHook() = std::move(answerer); }
void SetFileDialogAnswerer(FileDialogAnswerer answerer) { FileDialogHook() = std::move(answerer); }
void SetSaveDialogAnswerer(FileDialogAnswerer answerer) { SaveDialogHook() = std::move(answerer); }
void SetFolderDialogAnswerer(FolderDialogAnswerer answerer) { FolderDialogHook() = std::move(answerer); }

bool TOpenDialog::Execute(HWND owner)
{
    if (FileDialogHook())
        return FileDialogHook()(owner, InitialDir, FileName);
    // A name typed for a file that is not there would put a missing file in
    // a slot, and the next check would shut the computer down.
    return ExecuteFileDialog(GetOpenFileNameW, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, owner, InitialDir, FileName);
}

bool TSaveDialog::Execute(HWND owner)
{
    if (SaveDialogHook())
        return SaveDialogHook()(owner, InitialDir, FileName);
    return ExecuteFileDialog(GetSaveFileNameW, 0, owner, InitialDir, FileName);
}

bool SelectDirectory(const std::wstring& prompt, const std::wstring& root, std::wstring& directory, UINT browseFlags,
                     HWND owner)
{
    const FolderRequest request{owner, prompt, root, browseFlags};
    if (FolderDialogHook())
        return FolderDialogHook()(request, directory);

    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.pszDisplayName = display;
    browse.lpszTitle = prompt.c_str();
    browse.ulFlags = browseFlags;
    browse.lpfn = BrowseCallback;
    // The owner and the program's other windows stay disabled while the
    // browser is open, as for any modal dialog.
    std::unique_ptr<ITEMIDLIST, ItemListDeleter> chosen(SHBrowseForFolderW(&browse));
    bool ok = false;
    if (chosen) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(chosen.get(), path)) {
            directory = path;
            ok = true;
        }
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return ok;
}
