// TForm1: the program's one window. Every control and component of its
// layout is a member under its layout name, and every handler a method.
// The handlers live in the folder of the feature they belong to: app/ for
// start-up, layout and tray, app/watch/ for the file watch, panels/ for the
// hidden test panels. A handler is wiring over the form's named work
// (SaveSlots, RebuildWatchedList ...), which code calls directly.
#pragma once

#include "forms/Application.h"
#include "forms/ComCtrls.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/Grids.h"
#include "forms/Memo.h"
#include "forms/Menus.h"
#include "forms/Timer.h"
#include "forms/TrayIcon.h"
#include "net/IdDNSResolver.h"
#include "net/IdHTTP.h"
#include "net/IdIcmpClient.h"
#include "net/IdMessage.h"
#include "net/IdSMTP.h"
#include "net/IdSMTPRelay.h"
#include "net/IdIPWatch.h"
#include "net/IdTCPClient.h"
#include "net/IdTCPServer.h"
#include "watch/EventLog.h"
#include "app/LogonTask.h"
#include "rtl/BoundedThread.h"
#include "rtl/Thread.h"
#include "watch/Alarm.h"
#include "watch/watcher/ChangeWatcher.h"
#include "watch/CycleCheck.h"
#include "watch/Reach.h"
#include "watch/ShareTests.h"
#include "watch/WatchedList.h"
#include "service/PauseRequest.h"
#include "app/SessionNotices.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

class TReadThread;

class TForm1 : public TForm {
public:
    TForm1();
    ~TForm1() override;

    // --- Controls directly on the window
    TButton* 結束 = nullptr;
    TButton* Button36 = nullptr;  // the banner
    TMemo* Memo1 = nullptr;       // the log
    TPageControl* PageControl1 = nullptr;
    TTabSheet* TabSheet1 = nullptr;
    TTabSheet* TabSheet2 = nullptr;
    TTabSheet* TabSheet5 = nullptr;

    // --- File-monitoring tab: file slots
    TButton *Button28 = nullptr, *Button29 = nullptr, *Button30 = nullptr, *Button31 = nullptr,
            *Button32 = nullptr, *Button33 = nullptr, *Button34 = nullptr, *Button35 = nullptr;
    TEdit *Edit14 = nullptr, *Edit15 = nullptr, *Edit16 = nullptr, *Edit17 = nullptr, *Edit18 = nullptr,
          *Edit19 = nullptr, *Edit20 = nullptr, *Edit21 = nullptr;
    TButton *Button8 = nullptr, *Button57 = nullptr, *Button58 = nullptr, *Button59 = nullptr,
            *Button60 = nullptr, *Button61 = nullptr, *Button62 = nullptr, *Button63 = nullptr;
    // --- folder slots (slot 2 is Edit26, slots 3 to 10 are Edit27 to Edit34)
    TButton *Button41 = nullptr, *Button42 = nullptr, *Button43 = nullptr, *Button44 = nullptr,
            *Button45 = nullptr, *Button46 = nullptr, *Button47 = nullptr, *Button48 = nullptr,
            *Button49 = nullptr, *Button50 = nullptr;
    TEdit *Edit25 = nullptr, *Edit26 = nullptr, *Edit27 = nullptr, *Edit28 = nullptr, *Edit29 = nullptr,
          *Edit30 = nullptr, *Edit31 = nullptr, *Edit32 = nullptr, *Edit33 = nullptr, *Edit34 = nullptr;
    TButton *Button10 = nullptr, *Button11 = nullptr, *Button12 = nullptr, *Button13 = nullptr,
            *Button14 = nullptr, *Button51 = nullptr, *Button52 = nullptr, *Button53 = nullptr,
            *Button54 = nullptr, *Button55 = nullptr;
    // --- the rest of the tab
    TButton* Button38 = nullptr;  // save settings
    TButton* Button39 = nullptr;  // restore settings
    TLabel* Label2 = nullptr;
    TEdit* Edit22 = nullptr;
    TLabel* Label3 = nullptr;
    TButton* Button27 = nullptr;  // start monitoring
    TButton* Button40 = nullptr;  // stop monitoring
    TButton* Button56 = nullptr;  // rebuild the watched-file list; hidden and disabled
    TMemo* Memo4 = nullptr;
    TStringGrid* StringGrid1 = nullptr;
    TEdit* Edit23 = nullptr;

    // --- Mail test tab (hidden)
    TLabel *Label7 = nullptr, *Label8 = nullptr, *Label1 = nullptr, *Label5 = nullptr, *Label6 = nullptr;
    TEdit *Edit6 = nullptr, *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr,
          *Edit24 = nullptr, *Edit5 = nullptr;
    TMemo* Memo2 = nullptr;
    TButton *Button2 = nullptr, *Button9 = nullptr, *Button7 = nullptr, *Button6 = nullptr;

    // --- TCP and utilities tab (hidden)
    TButton *Button22 = nullptr, *Button23 = nullptr, *Button20 = nullptr, *Button21 = nullptr,
            *Button24 = nullptr, *Button25 = nullptr, *Button15 = nullptr, *Button4 = nullptr,
            *Button16 = nullptr, *Button17 = nullptr, *Button18 = nullptr, *Button19 = nullptr,
            *Button26 = nullptr, *Button1 = nullptr, *Button3 = nullptr, *Button5 = nullptr;
    TLabel* Label4 = nullptr;
    TEdit *Edit11 = nullptr, *Edit9 = nullptr, *Edit10 = nullptr, *Edit12 = nullptr, *Edit8 = nullptr,
          *Edit13 = nullptr;
    TMemo* Memo3 = nullptr;
    TStatusBar* StatusBar1 = nullptr;

    // --- Components
    std::unique_ptr<TTimer> Timer1;  // the monitoring cycle
    std::unique_ptr<TTimer> Timer2;  // the one-shot hide after start-up
    TOpenDialog OpenDialog1;
    TSaveDialog SaveDialog1;
    TIdHTTP IdHTTP1;
    TMainMenu MainMenu1;
    TPopupMenu PopupMenu1;
    TMenuItem *PM13 = nullptr, *PM12 = nullptr, *N3 = nullptr, *PM11 = nullptr;
    TMenuItem *N4 = nullptr, *N5 = nullptr;  // place and remove the program's own decoys
    std::unique_ptr<TCTrayIcon> CTrayIcon1;
    std::unique_ptr<TChangeWatcher> ChangeWatcher1;  // the alarm between cycles
    // The cycle's tests of paths on shares, off the window's thread.
    std::unique_ptr<TShareTests> ShareTests1 = std::make_unique<TShareTests>();
    // --- Components of the mail test tab
    TIdMessage IdMessage1;
    TIdSMTP IdSMTP1;
    TIdSMTPRelay IdSMTPRelay1;
    TIdDNSResolver IdDNSResolver1;
    TIdIcmpClient IdIcmpClient1;
    // The public recursive DNS resolver that the look-up and the direct send
    // ask; tests point it at a server on loopback.
    std::wstring PublicDnsServer = L"8.8.8.8";

    // --- Components of the TCP console. Members go in reverse order, so the
    // threads stop before what they use goes: the server's connection
    // threads read serverRunning_, the readers (readers_, last) IdTCPClient1.
private:
    std::atomic<bool> serverRunning_{false};
public:
    TIdTCPClient IdTCPClient1;
    TIdTCPServer IdTCPServer1;
    TIdIPWatch IdIPWatch1;

    // --- Start-up and close (app/Startup.cpp)
    void FormCreate();
    void FormClose(TForm* sender, TCloseAction& action);
    void Timer2Timer();
    // The logon task's update of this start, for tests to wait for; null
    // before start-up has made it.
    const TLogonTaskUpdate* LogonTaskUpdate() const { return logonTaskUpdate_.get(); }
    // The guard service's update of this start, likewise.
    const TBoundedThread* GuardServiceUpdate() const { return guardServiceUpdate_.get(); }
    // A copy that ends at once (a second start) still gives the service's
    // update this long; it never waits longer.
    static constexpr DWORD kGuardServiceUpdateMilliseconds = 5000;

    // --- Tray and window visibility (app/Tray.cpp)
    void ShowMainWindow();  // the window and its taskbar entry, in front
    void HideMainWindow();  // the window and its taskbar entry; the tray icon stays
    void ToggleTrayIcon();
    void Button16Click();  // hide window
    void Button17Click();  // show window
    void Button25Click();  // toggle the tray icon
    void Button18Click();
    void Button19Click();
    void N3Click();  // hide icon
    void 結束Click();  // exit
    // The exit request of another program (app/Tray.cpp) reaches 結束Click,
    // and a drive's removal or return (WM_DEVICECHANGE) the change watcher.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void EndProgram(EndWay way);  // the exit, its record naming the way

    // --- Watch slots (app/watch/Slots.cpp)
    void Button28Click(); void Button29Click(); void Button30Click(); void Button31Click();
    void Button32Click(); void Button33Click(); void Button34Click(); void Button35Click();
    void Button8Click(); void Button57Click(); void Button58Click(); void Button59Click();
    void Button60Click(); void Button61Click(); void Button62Click(); void Button63Click();
    void Button41Click(); void Button42Click(); void Button43Click(); void Button44Click();
    void Button45Click(); void Button46Click(); void Button47Click(); void Button48Click();
    void Button49Click(); void Button50Click();
    void Button10Click(); void Button11Click(); void Button12Click(); void Button13Click();
    void Button14Click(); void Button51Click(); void Button52Click(); void Button53Click();
    void Button54Click(); void Button55Click();

    // --- Watched-file list (app/watch/FileList.cpp)
    // The list from the folder slots as they stand, handed to the watcher.
    void RebuildWatchedList();
    // How often the list has been built, for tests.
    int WatchedListBuilds() const { return watchedListBuilds_; }
    void Button56Click();

    // --- Monitoring cycle (app/watch/Monitor.cpp)
    void RunCycle();  // one cycle: its timer off, the checks, its lines, its timer on
    void Timer1Timer();
    void StartMonitoring();  // the window's guard on, the guard service's pause let go
    void Button27Click();  // start
    void Button40Click();  // stop
    void Button36Click();  // the banner: does nothing

    // --- Settings store (app/watch/SettingsStore.cpp)
    // The 18 slot texts to the store, and back; neither rebuilds the list.
    void SaveSlots();
    bool RestoreSlots();  // false where the store could not be opened
    void Button38Click();  // save
    void Button39Click();  // restore

    // --- Decoys the program places itself (app/watch/PlacedDecoys.cpp)
    void N4Click();  // place them, and at every start from now on
    void N5Click();  // remove them, and place none at a start

    // --- Web fetch (panels/WebFetch.cpp)
    void Button1Click();  // fetch the what-is-my-IP page into f:\myip.html
    void Button3Click();  // log the address found in f:\myip.html

    // --- Small utilities (panels/Utilities.cpp)
    void Button4Click();   // open-file dialog test into Edit8
    void Button5Click();   // save-file dialog test
    void Button15Click();  // run: Notepad on the saved page, then open Edit8's file
    void Button26Click();  // the program's parameters into Edit13

    // --- Mail, DNS and ping tests (panels/MailSend.cpp, panels/DnsLookup.cpp, panels/Ping.cpp)
    void Button2Click();  // send through the mail server
    void Button9Click();  // send from this computer
    void Button6Click();  // MX and A look-up
    void Button7Click();  // ping

    // What ChangeWatcher1 does when it finds a missing path or loses
    // notices (app/watch/Monitor.cpp).
    TChangeWatcher::Callbacks ChangeWatcherCallbacks();

    // --- TCP console (panels/TcpConsole.cpp)
    void Button20Click();  // client connect
    void Button21Click();  // client disconnect
    void Button24Click();  // client send
    void Button22Click();  // server start
    void Button23Click();  // server stop
    void IdTCPClient1Connected();
    void IdTCPClient1Disconnected();
    void IdTCPServer1Connect(TIdContext& context);
    void IdTCPServer1Execute(TIdContext& context);
    void IdTCPServer1Disconnect(TIdContext& context);

    // The slot edit boxes in slot order.
    std::array<TEdit*, 8> FileSlots() const;
    std::array<TEdit*, 10> FolderSlots() const;

private:
    void CreateLayout();  // app/Layout.cpp

    // app/watch/SettingsStore.cpp: the save of its button and of every slot
    // change; the restore of its button and of start-up
    void SaveSlotsAndRebuildList();
    void RestoreSlotsAndWatchedList();
    // app/watch/Slots.cpp
    void PickFile(TEdit& slot);
    void PickFolder(TEdit& slot);
    void ClearSlot(TEdit& slot);
    // app/watch/FileList.cpp: the grid from a list, and from the stored one
    void ShowWatchedList(const std::vector<ListedFile>& files);
    void ShowStoredWatchedList();
    // app/watch/Monitor.cpp
    void ShowAlarm(const std::wstring& missLine);
    std::vector<std::wstring> CyclePaths() const;
    TCycleCheck cycleCheck_;  // the cycle's paths out of reach, and which roots are shares
    // app/watch/ServicePause.cpp. Held while monitoring is stopped here:
    // the guard service pauses with it, and continues once it is let go,
    // lost or this copy ends, or this session is disconnected.
    TPauseRequest servicePause_{kPausePipeName, OwnImage(), ServicePauseLostCallback()};
    TSessionNotices sessionNotices_;
    TPauseRequest::PauseLost ServicePauseLostCallback();
    bool PauseGuardService();
    void EndServicePause(const std::wstring& why);
    void SessionChanged(WPARAM change, LPARAM session);
    void HandPathsToWatcher();
    void RunRequestedCycle();
    size_t WatchedFileCount() const;
    int watchedListBuilds_ = 0;  // app/watch/FileList.cpp
    // app/watch/PlacedDecoys.cpp
    void PlaceNewDecoys();
    void AddPlacedRows();
    std::vector<std::wstring> PlacedRowPaths() const;
    // app/Startup.cpp
    void UpdateLogonTask(const std::wstring& exePath, bool safe);
    void UpdateGuardServiceOf(const std::wstring& exePath, bool safe);
    std::atomic<bool> cycleRequested_{false};
    // panels/MailSend.cpp
    void FillTestMessage();

    // panels/TcpConsole.cpp
    void ConnectTcpConsole();                  // the components' settings and events
    void LogFromThread(const std::wstring& line);  // any thread: appends through the queue

    UniqueKernelHandle instanceMutex_;  // open for the life of the process
    std::unique_ptr<TLogonTaskUpdate> logonTaskUpdate_;
    std::unique_ptr<TBoundedThread> guardServiceUpdate_;

    TReadThread* reader_ = nullptr;  // the newest reader; not owned, it frees itself
    ThreadGroup readers_;            // every reader still running; stopped and waited for first
};

