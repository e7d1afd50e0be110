// The tray icon against a real notification area: Wine's X11 driver on a
// display of its own (tray-x11.sh). What the area holds is read from the
// area itself: the tooltips of its process name each icon's window and hint.
// Clicks and keys are real input. The program carries the program's
// resources, so its icon is the program's own.
#include "forms/ProgramIcon.h"
#include "rtl/Handle.h"
#include "support/FormFixture.h"

#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <thread>

namespace {

// One icon as the notification area shows it.
struct ShownIcon {
    HWND window;  // the area's window for the icon, which takes its clicks
    std::wstring hint;
};

// Memory in another process, for messages whose answer is written there.
class RemoteBuffer {
public:
    RemoteBuffer(HANDLE process, size_t size)
        : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE))
    {
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    ~RemoteBuffer()
    {
        if (address_)
            VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    void* Address() const { return address_; }

private:
    HANDLE process_;
    void* address_;
};

// Every icon with a hint that the notification area shows, read from the
// tooltips of the process that keeps the area.
std::vector<ShownIcon> IconsInNotificationArea()
{
    std::vector<ShownIcon> icons;
    const HWND area = FindWindowW(L"Shell_TrayWnd", nullptr);
    DWORD areaProcess = 0;
    if (area == nullptr || GetWindowThreadProcessId(area, &areaProcess) == 0)
        return icons;
    const UniqueKernelHandle process(
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, areaProcess));
    if (!process)
        return icons;
    struct Tool {
        TTTOOLINFOW info;
        wchar_t text[1024];
    };
    const RemoteBuffer remote(process.get(), sizeof(Tool));
    if (remote.Address() == nullptr)
        return icons;
    auto* remoteTool = static_cast<Tool*>(remote.Address());
    for (HWND tooltip = nullptr; (tooltip = FindWindowExW(nullptr, tooltip, TOOLTIPS_CLASSW, nullptr)) != nullptr;) {
        DWORD owner = 0;
        if (GetWindowThreadProcessId(tooltip, &owner) == 0 || owner != areaProcess)
            continue;
        const auto count = static_cast<int>(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            Tool tool{};
            tool.info.cbSize = sizeof(tool.info);
            tool.info.lpszText = remoteTool->text;
            if (!WriteProcessMemory(process.get(), remoteTool, &tool, sizeof(tool), nullptr) ||
                !SendMessageW(tooltip, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&remoteTool->info)) ||
                !ReadProcessMemory(process.get(), remoteTool, &tool, sizeof(tool), nullptr))
                continue;
            tool.text[std::size(tool.text) - 1] = L'\0';
            const HWND window = (tool.info.uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.info.uId) : tool.info.hwnd;
            icons.push_back({window, tool.text});
        }
    }
    return icons;
}

// The area's windows for icons with this hint.
std::vector<HWND> IconWindowsWithHint(const std::wstring& hint)
{
    std::vector<HWND> windows;
    for (const ShownIcon& icon : IconsInNotificationArea())
        if (icon.hint == hint)
            windows.push_back(icon.window);
    return windows;
}

// The system holds an icon exactly when it lets it be changed.
bool SystemHoldsIcon(HWND window, UINT id)
{
    NOTIFYICONDATAW data{};
    data.cbSize = NOTIFYICONDATAW_V2_SIZE;
    data.hWnd = window;
    data.uID = id;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

POINT CentreOf(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A real click: the pointer moves there, then the button goes down and up.
void ClickAt(POINT at, DWORD down, DWORD up)
{
    INPUT input[3]{};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input[0].mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].type = INPUT_MOUSE;
    input[1].mi.dwFlags = down;
    input[2].type = INPUT_MOUSE;
    input[2].mi.dwFlags = up;
    ASSERT_EQ(SendInput(3, input, sizeof(INPUT)), 3u) << "error " << GetLastError();
}

void TypeKey(WORD key)
{
    INPUT input[2]{};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = key;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

// This process's popup menu on the screen, if one is open.
HWND OpenMenu()
{
    for (HWND menu = nullptr; (menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) != nullptr;) {
        DWORD owner = 0;
        GetWindowThreadProcessId(menu, &owner);
        if (owner == GetCurrentProcessId() && IsWindowVisible(menu))
            return menu;
    }
    return nullptr;
}

// Polls until the condition holds, at most for the given time; returns its
// last value.
template <class Condition>
auto WaitFor(Condition condition, DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    auto result = condition();
    while (!result && GetTickCount64() < end) {
        Sleep(10);
        result = condition();
    }
    return result;
}

// Types keys into the next popup menu from a thread of its own, as the menu
// runs a loop of its own on the window's thread. Every wait is bounded: a
// menu that stays open after the keys gets Escape, so that no test hangs.
class MenuDriver {
public:
    MenuDriver(std::vector<WORD> keys, DWORD appearWithin)
        : thread_([this, keys = std::move(keys), appearWithin] { Drive(keys, appearWithin); })
    {
    }
    MenuDriver(const MenuDriver&) = delete;
    MenuDriver& operator=(const MenuDriver&) = delete;
    ~MenuDriver() { Finish(); }

    // Runs the window's messages (the menu's among them) until done.
    void Finish()
    {
        while (!done_)
            PumpMessages(20);
        if (thread_.joinable())
            thread_.join();
        PumpMessages(100);  // the picked item's command, if it was posted
    }
    bool Appeared() const { return appeared_; }
    RECT Where() const { return where_; }

private:
    void Drive(const std::vector<WORD>& keys, DWORD appearWithin)
    {
        HWND menu = WaitFor([] { return OpenMenu(); }, appearWithin);
        if (menu != nullptr) {
            appeared_ = true;
            GetWindowRect(menu, &where_);
            for (WORD key : keys)
                TypeKey(key);
            for (int i = 0; i < 3 && !WaitFor([] { return OpenMenu() == nullptr; }, 2000); ++i)
                TypeKey(VK_ESCAPE);
        }
        done_ = true;
    }

    std::atomic<bool> done_{false};
    bool appeared_ = false;  // written by the thread, read after the join
    RECT where_{};
    std::thread thread_;
};

class NotificationAreaTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        // The start-up hide would change the window under the tests' hands.
        form->Timer2->SetEnabled(false);
        // Clear of the notification area, which sits at the top left.
        SetWindowPos(form->Handle(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_NE(FindWindowW(L"Shell_TrayWnd", nullptr), nullptr) << "no notification area on this display";
    }

    TCTrayIcon& Icon() { return *form->CTrayIcon1; }
    bool SystemHoldsOurIcon() { return SystemHoldsIcon(Icon().Handle(), TCTrayIcon::IconId); }
    std::vector<HWND> OurIconWindows() { return IconWindowsWithHint(form->Caption()); }
};

}  // namespace

TEST_F(NotificationAreaTest, TheIconIsAddedWithItsHint)
{
    EXPECT_EQ(form->Caption(), L"Wardkeep Monitor - Gloamridge");
    EXPECT_TRUE(Icon().Visible());
    EXPECT_TRUE(SystemHoldsOurIcon());
    EXPECT_EQ(OurIconWindows().size(), 1u);

    // A new hint reaches the icon that is shown.
    Icon().SetHint(L"another hint");
    EXPECT_EQ(IconWindowsWithHint(L"another hint").size(), 1u);
    EXPECT_TRUE(OurIconWindows().empty());
}

TEST_F(NotificationAreaTest, HidingRemovesTheIconAndShowingBringsItBack)
{
    struct Case {
        const char* name;
        void (TForm1::*hide)();
    };
    const Case cases[] = {
        {"System Tray Icon 顯示/隱藏", &TForm1::Button25Click},
        {"隱藏圖示", &TForm1::N3Click},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OurIconWindows().size(), 1u);
        const HWND shown = OurIconWindows().front();
        (form.get()->*c.hide)();
        EXPECT_FALSE(Icon().Visible());
        EXPECT_FALSE(SystemHoldsOurIcon());
        EXPECT_TRUE(OurIconWindows().empty());
        EXPECT_FALSE(IsWindow(shown)) << "the area's window for the icon went with it";
        // The taskbar coming back does not bring a hidden icon back.
        SendMessageW(Icon().Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        EXPECT_FALSE(Icon().Visible());
        EXPECT_FALSE(SystemHoldsOurIcon());

        form->Button25->Click();
        EXPECT_TRUE(Icon().Visible());
        EXPECT_TRUE(SystemHoldsOurIcon());
        EXPECT_EQ(OurIconWindows().size(), 1u);
    }
}

// The add can report failure while the system holds the icon all the same:
// at logon, or when the taskbar's broadcast comes while the icon is shown.
TEST_F(NotificationAreaTest, AnIconTheSystemHoldsCountsAsShownWhenTheAddFails)
{
    struct Case {
        const char* name;
        bool heldBefore;  // the same icon is there already, with another hint
        bool broadcast;   // then the taskbar says it was created
    };
    const Case cases[] = {
        {"shown while the system holds it", true, false},
        {"TaskbarCreated while shown", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Icon().SetVisible(false);
        ASSERT_FALSE(SystemHoldsOurIcon());
        if (c.heldBefore) {
            NOTIFYICONDATAW data{};
            data.cbSize = NOTIFYICONDATAW_V2_SIZE;
            data.hWnd = Icon().Handle();
            data.uID = TCTrayIcon::IconId;
            data.uFlags = NIF_ICON | NIF_TIP;
            data.hIcon = SmallProgramIcon();
            wcscpy_s(data.szTip, L"stale hint");
            ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
            ASSERT_FALSE(Shell_NotifyIconW(NIM_ADD, &data)) << "a second add of the same icon fails";
        }
        Icon().SetVisible(true);
        if (c.broadcast)
            SendMessageW(Icon().Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        EXPECT_TRUE(Icon().Visible());
        EXPECT_TRUE(SystemHoldsOurIcon());
        EXPECT_EQ(OurIconWindows().size(), 1u) << "one icon, with our hint";
        EXPECT_TRUE(IconWindowsWithHint(L"stale hint").empty());
    }
}

TEST_F(NotificationAreaTest, RightButtonReleasePopsTheMenuAtTheCursorAndKeysPickAnItem)
{
    struct Case {
        const char* name;
        bool shownBefore;
        std::vector<WORD> keys;
        bool shownAfter;
    };
    // The menu opens with no item chosen: Down chooses the first.
    const Case cases[] = {
        {"Down, Enter: 顯示視窗", false, {VK_DOWN, VK_RETURN}, true},
        {"Down, Down, Enter: 隱藏視窗", true, {VK_DOWN, VK_DOWN, VK_RETURN}, false},
        {"Escape: nothing", false, {VK_ESCAPE}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.shownBefore)
            form->Button17->Click();
        else
            form->Button16->Click();
        ASSERT_EQ(IsWindowVisible(form->Handle()) != FALSE, c.shownBefore);
        const std::vector<HWND> icon = OurIconWindows();
        ASSERT_EQ(icon.size(), 1u);
        const POINT at = CentreOf(icon.front());
        ASSERT_EQ(WindowFromPoint(at), icon.front()) << "the icon is in view";

        MenuDriver driver(c.keys, 5000);
        ClickAt(at, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
        driver.Finish();
        ASSERT_TRUE(driver.Appeared());
        EXPECT_EQ(driver.Where().left, at.x);
        EXPECT_EQ(driver.Where().top, at.y);
        EXPECT_EQ(IsWindowVisible(form->Handle()) != FALSE, c.shownAfter);
        EXPECT_TRUE(Icon().Visible());
    }
}

TEST_F(NotificationAreaTest, LeftClickDoesNothing)
{
    form->Button16->Click();
    const std::vector<HWND> icon = OurIconWindows();
    ASSERT_EQ(icon.size(), 1u);
    ASSERT_EQ(WindowFromPoint(CentreOf(icon.front())), icon.front()) << "the icon is in view";
    {
        MenuDriver driver({}, 1000);
        ClickAt(CentreOf(icon.front()), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        driver.Finish();
        EXPECT_FALSE(driver.Appeared());
    }
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    EXPECT_TRUE(Icon().Visible());
    EXPECT_EQ(OurIconWindows().size(), 1u);
}

TEST_F(NotificationAreaTest, WindowAndIconCarryTheImagesMadeForTheirSize)
{
    struct Case {
        const char* name;
        WPARAM which;
        HICON expected;
        int width, height;
    };
    const Case cases[] = {
        {"small", ICON_SMALL, SmallProgramIcon(), GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)},
        {"big", ICON_BIG, LargeProgramIcon(), GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)},
    };
    const auto system = static_cast<HICON>(LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, 0, 0, LR_SHARED));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto icon = reinterpret_cast<HICON>(SendMessageW(form->Handle(), WM_GETICON, c.which, 0));
        EXPECT_EQ(icon, c.expected);
        EXPECT_NE(icon, system) << "the program's own icon";
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        const UniqueGdiObject colour(info.hbmColor), mask(info.hbmMask);
        BITMAP bitmap{};
        ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap));
        EXPECT_EQ(bitmap.bmWidth, c.width);
        EXPECT_EQ(bitmap.bmHeight, c.height);
    }
    EXPECT_NE(SmallProgramIcon(), LargeProgramIcon());
}
