// Modal boxes and dialogs: the system's own. Each goes through one
// answerer that a test may replace, so unit tests can answer a box
// without a person and without a display.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

struct MessageBoxRequest {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT flags;
};
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;

// Shows a modal message box (MessageBoxW) and returns the button pressed.
int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);
// The plain message box: one text, an OK button, the application's title
// as its caption, owned by the main form.
void ShowMessage(const std::wstring& text);
// Replaces the system box; an empty answerer puts the system box back.
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// TOpenDialog: the system's open-file dialog. It keeps its last file name
// and starts the next use with it.
class TOpenDialog {
public:
    std::wstring InitialDir;
    std::wstring FileName;
    bool Execute(HWND owner);
};

// TSaveDialog: the system's save-file dialog, the same way. It asks
// nothing about an existing file and writes nothing itself.
class TSaveDialog {
public:
    std::wstring InitialDir;
    std::wstring FileName;
    bool Execute(HWND owner);
};

// The classic folder browser. On OK, directory holds the chosen folder.
struct FolderRequest {
    HWND owner;
    std::wstring prompt;
    std::wstring root;
    UINT flags;  // BIF_ flags as the system takes them
};
bool SelectDirectory(const std::wstring& prompt, const std::wstring& root, std::wstring& directory, UINT browseFlags,
                     HWND owner);

// Test answerers for the two dialogs: return true and fill the name for OK,
// false for cancel. Empty puts the system dialog back.
using FileDialogAnswerer = std::function<bool(HWND owner, const std::wstring& initialDir, std::wstring& fileName)>;
using FolderDialogAnswerer = std::function<bool(const FolderRequest& request, std::wstring& directory)>;
void SetFileDialogAnswerer(FileDialogAnswerer answerer);  // the open-file dialog
void SetSaveDialogAnswerer(FileDialogAnswerer answerer);
void SetFolderDialogAnswerer(FolderDialogAnswerer answerer);
