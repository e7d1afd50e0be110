// The Event Log's message table in the built program, read back as Event
// Viewer reads it: FormatMessageW from the program's own module, in
// Traditional Chinese and in English, with each language's own strings.
#include "RunningProgram.h"

#include "messages.h"
#include "rtl/Handle.h"
#include "rtl/Text.h"

#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr WORD kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct ModuleTraits {
    using pointer = HMODULE;
    static pointer Invalid() { return nullptr; }
    static void Close(pointer module) { FreeLibrary(module); }
};

std::wstring Message(HMODULE module, DWORD id, WORD language, const std::vector<std::wstring>& strings)
{
    std::vector<DWORD_PTR> arguments;
    for (const std::wstring& text : strings)
        arguments.push_back(reinterpret_cast<DWORD_PTR>(text.c_str()));
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                            FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                        module, id, language, reinterpret_cast<wchar_t*>(&text), 0,
                                        reinterpret_cast<va_list*>(arguments.data()));
    const UniqueLocalMemory held(text);
    return length ? std::wstring(text, length) : L"(error " + std::to_wstring(GetLastError()) + L")";
}

TEST(MessageTableTest, EveryEventInBothLanguages)
{
    const HMODULE loaded = LoadLibraryExW(MonitorExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(loaded, nullptr) << "error " << GetLastError();
    const UniqueHandle<ModuleTraits> module(loaded);

    const std::vector<std::wstring> ended = {L"按下「結束」按鈕", L"the exit button"};
    const std::vector<std::wstring> alarm = {L"2",
                                             L"變更監看",
                                             L"the change watcher",
                                             L"已開始強制關機。已凍結 4 個程序。",
                                             L"The forced shutdown was started. Processes frozen: 4.",
                                             L"C:\\decoys\\a.docx\r\nC:\\decoys\\b.docx"};
    const std::vector<std::wstring> autostart = {L"位置不安全。", L"unsafe place.", L""};
    const struct {
        const char* name;
        DWORD id;
        std::vector<std::wstring> strings;
        const wchar_t* chinese;
        const wchar_t* english;
    } cases[] = {
        {"monitoring started", MSG_MONITORING_STARTED, {L"3"}, L"開始監控：共監控 3 個檔案。",
         L"Monitoring started: 3 files are watched."},
        {"monitoring stopped", MSG_MONITORING_STOPPED, {}, L"使用者已停止監控。",
         L"Monitoring was stopped by the user."},
        {"alarm", MSG_ALARM, alarm,
         L"警報：2 個監控中的檔案不存在，由變更監看發現。已開始強制關機。已凍結 4 個程序。\r\n\r\n不存在的檔案：\r\nC:\\decoys\\a.docx\r\nC:"
         L"\\decoys\\b.docx",
         L"Alarm: 2 watched files are missing, found by the change watcher. The forced shutdown was started. "
         L"Processes frozen: 4.\r\n\r\n"
         L"Missing files:\r\nC:\\decoys\\a.docx\r\nC:\\decoys\\b.docx"},
        {"program ended", MSG_PROGRAM_ENDED, ended, L"程式已結束：按下「結束」按鈕。", L"The program ended: the exit button."},
        {"folder not watchable", MSG_FOLDER_NOT_WATCHABLE, {L"\\\\nas\\decoys", L"Not supported."},
         L"無法以變更通知監看資料夾 \\\\nas\\decoys（Not supported.）。",
         L"The folder \\\\nas\\decoys cannot be watched by change notices (Not supported.)."},
        {"autostart not set", MSG_AUTOSTART_NOT_SET, autostart, L"登入時不會自動啟動程式：位置不安全。",
         L"The program will not start at logon: unsafe place."},
        {"alarm held", MSG_ALARM_HELD, {L"1", L"C:\\decoys\\a.docx"}, L"1 個監控中的檔案仍不存在，與先前的警報所見相同",
         L"1 watched files are still missing, as an earlier alarm found them"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::wstring chinese = Message(module.get(), test.id, kChinese, test.strings);
        const std::wstring english = Message(module.get(), test.id, kEnglish, test.strings);
        EXPECT_EQ(chinese.rfind(test.chinese, 0), 0u) << WideToUtf8(chinese);
        EXPECT_EQ(english.rfind(test.english, 0), 0u) << WideToUtf8(english);
    }
}

}  // namespace
}  // namespace e2e
