// The file watch against the raw Win32 loops doing the same work, in one
// process, as ratios: the cycle against GetFileAttributesW over the same
// paths, the rebuild against a FindFirstFileW/FindNextFileW listing of the
// same folders (and the grid's memory against the text it holds), and one
// more log line after 100,000 lines against one more after 100.
#include "app/Unit1.h"
#include "bench/Clock.h"
#include "forms/Dialogs.h"
#include "rtl/Handle.h"
#include "rtl/SysUtils.h"
#include "tests/support/FileTree.h"
#include "watch/Freeze.h"
#include "watch/Shutdown.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\WOW6432Node\\Wardkeep Monitor";
constexpr int kFolders = 10;
int kFilesPerFolder = 10000;  // a smaller count may be given on the command line
constexpr int kRepeats = 7;

double Seconds(const std::function<void()>& work)
{
    const double start = Now();
    work();
    return Now() - start;
}

struct Figures {
    double best, median;
};

Figures Summary(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples.front(), samples[samples.size() / 2]};
}

// Runs the two pieces of work in turn, kRepeats times each, so that both
// meet the same state of the machine.
std::pair<Figures, Figures> Compare(const std::function<void()>& ours, const std::function<void()>& bare)
{
    std::vector<double> a, b;
    for (int i = 0; i < kRepeats; ++i) {
        a.push_back(Seconds(ours));
        b.push_back(Seconds(bare));
    }
    return {Summary(a), Summary(b)};
}

// Bytes of every busy block of every heap of the process.
size_t HeapBytesInUse()
{
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    size_t total = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += entry.cbData + entry.cbOverhead;
        }
        HeapUnlock(heaps[i]);
    }
    return total;
}


// Wine's cost of making a file grows with the files already in its
// folder, so the folders are filled side by side.
std::vector<std::wstring> MakeFolders(const std::wstring& base)
{
    RemoveTree(base);
    CreateDirectoryW(base.c_str(), nullptr);
    std::vector<std::wstring> folders;
    for (int f = 0; f < kFolders; ++f) {
        wchar_t name[32];
        swprintf(name, 32, L"\\decoys%02d", f + 1);
        folders.push_back(base + name);
        CreateDirectoryW(folders.back().c_str(), nullptr);
    }
    std::vector<std::thread> makers;
    for (const std::wstring& folder : folders) {
        makers.emplace_back([&folder] {
            for (int i = 0; i < kFilesPerFolder; ++i) {
                wchar_t file[48];
                swprintf(file, 48, L"\\report %05d.docx", i);
                UniqueFileHandle made(CreateFileW((folder + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
            }
        });
    }
    for (std::thread& maker : makers)
        maker.join();
    return folders;
}

size_t GridTextBytes(const TStringGrid& grid)
{
    size_t characters = 0;
    for (int row = 0; row < grid.RowCount(); ++row)
        for (int col = 0; col < grid.ColCount(); ++col)
            characters += grid.Cells(col, row).size();
    return characters * sizeof(wchar_t);
}

void SetFolderSlots(TForm1& form, const std::vector<std::wstring>& folders, int count)
{
    const auto slots = form.FolderSlots();
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i]->SetText(static_cast<int>(i) < count ? folders[i] : L"");
}

void PrintRow(const char* what, const Figures& ours, const Figures& bare, double goal)
{
    const double ratio = ours.median / bare.median;
    std::printf("%-44s %10.2f %10.2f %10.2f %10.2f %7.2f %7.2f  %s\n", what, ours.best * 1e3, ours.median * 1e3,
                bare.best * 1e3, bare.median * 1e3, ours.best / bare.best, ratio,
                ratio <= goal ? "ok" : "MISSED");
}

void CycleCost(TForm1& form, const std::vector<std::wstring>& folders)
{
    for (int count : {1, kFolders}) {
        SetFolderSlots(form, folders, count);
        form.RebuildWatchedList();
        std::vector<std::wstring> paths;
        for (int row = 1; row < form.StringGrid1->RowCount(); ++row)
            paths.push_back(form.StringGrid1->Cells(1, row));
        size_t present = 0;
        auto bareLoop = [&] {
            for (const std::wstring& path : paths)
                present += GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        };
        const auto [ours, bare] = Compare([&] { form.Timer1Timer(); }, bareLoop);
        char what[80];
        std::snprintf(what, sizeof(what), "cycle, %zu paths (goal <= 1.2)", paths.size());
        PrintRow(what, ours, bare, 1.2);
        if (present != paths.size() * kRepeats)
            std::printf("  (only %zu of the paths were found)\n", present / kRepeats);
    }
}

void RebuildCost(TForm1& form, const std::vector<std::wstring>& folders)
{
    SetFolderSlots(form, folders, kFolders);
    size_t listed = 0;
    auto bareListing = [&] {
        for (const std::wstring& folder : folders) {
            WIN32_FIND_DATAW entry;
            UniqueFindHandle search(FindFirstFileW((folder + L"\\*.*").c_str(), &entry));
            if (!search)
                continue;
            do
                listed += (entry.dwFileAttributes & 0x1E) == 0;
            while (FindNextFileW(search.get(), &entry));
        }
    };
    const auto [ours, bare] = Compare([&] { form.RebuildWatchedList(); }, bareListing);
    char what[80];
    std::snprintf(what, sizeof(what), "rebuild, %d folders x %d files (goal <= 1.5)", kFolders, kFilesPerFolder);
    PrintRow(what, ours, bare, 1.5);

    // Memory: the grid's growth from one row to the full list. The rebuild
    // also hands the change watcher its own copy of the paths; that copy is
    // measured apart, by handing the watcher nothing afterwards.
    const auto settled = [&form] {
        while (!form.ChangeWatcher1->Settled())
            Sleep(5);
        return HeapBytesInUse();
    };
    SetFolderSlots(form, folders, 0);
    form.RebuildWatchedList();
    const size_t before = settled();
    SetFolderSlots(form, folders, kFolders);
    form.RebuildWatchedList();
    const size_t withWatcher = settled();
    form.ChangeWatcher1->SetPaths(WatchedPaths());
    const size_t gridOnly = settled();
    const size_t grown = gridOnly - before;
    const size_t watcherCopy = withWatcher > gridOnly ? withWatcher - gridOnly : 0;
    const size_t text = GridTextBytes(*form.StringGrid1);
    const double ratio = static_cast<double>(grown) / static_cast<double>(text);
    std::printf("grid memory, %d rows: text %.2f MB, heap blocks +%.2f MB, %.2f x (goal <= 2)  %s\n",
                form.StringGrid1->RowCount() - 1, text / 1e6, grown / 1e6, ratio, ratio <= 2 ? "ok" : "MISSED");
    std::printf("change watcher's copy of the same paths: +%.2f MB, %.2f x the grid's text\n", watcherCopy / 1e6,
                static_cast<double>(watcherCopy) / static_cast<double>(text));
    if (listed != static_cast<size_t>(kFolders) * kFilesPerFolder * kRepeats)
        std::printf("  (the bare listing found %zu files)\n", listed / kRepeats);
}

void LogGrowth(TForm1& form, bool painted)
{
    const std::wstring line = TimeStamp() + L" 檔案清單(不含隱藏檔、系統檔、資料夾)  恭喜，檔案都還在！";
    TMemoLines& lines = form.Memo1->Lines();
    const HWND memo = form.Memo1->Handle();
    // Each measured line is painted at once when asked, as a shown log is.
    auto addMany = [&](int count) {
        for (int i = 0; i < count; ++i) {
            lines.Add(line);
            if (painted)
                UpdateWindow(memo);
        }
    };
    // Lines added while the window is hidden are wrapped at the next paint.
    auto fillTo = [&](int count) {
        while (lines.Count() < count)
            lines.Add(line);
        UpdateWindow(memo);
    };
    const int measured = painted ? 200 : 1000;  // a paint costs milliseconds under Wine
    std::vector<double> small, large;
    for (int i = 0; i < kRepeats; ++i) {
        lines.Clear();
        fillTo(100);
        small.push_back(Seconds([&] { addMany(measured); }) / measured);
        fillTo(100000);
        large.push_back(Seconds([&] { addMany(measured); }) / measured);
    }
    const Figures after100 = Summary(small), after100k = Summary(large);
    const double ratio = after100k.median / after100.median;
    std::printf("%-44s %10.3f %10.3f %10.3f %10.3f %7.2f %7.2f  %s\n",
                painted ? "log line + paint, 100,000 vs 100 (goal <= 2)" : "log line, 100,000 vs 100 (goal <= 2)",
                after100k.best * 1e6, after100k.median * 1e6, after100.best * 1e6, after100.median * 1e6,
                after100k.best / after100.best, ratio, ratio <= 2 ? "ok" : "MISSED");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1)
        kFilesPerFolder = std::max(1, _wtoi(argv[1]));
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDOK; });
    SetShutdownStarter([](const std::wstring&, const std::wstring&) {});
    SetProcessSuspender([](DWORD, const std::wstring&) { return false; });  // times the cycle, freezes nothing
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base = std::wstring(temp) + L"wk-bench-" + std::to_wstring(GetCurrentProcessId());
    std::printf("making %d folders x %d files ...", kFolders, kFilesPerFolder);
    double made = Now();
    const std::vector<std::wstring> folders = MakeFolders(base);
    std::printf(" %.1f s\n", Now() - made);

    {
        std::unique_ptr<TForm1> form;
        Application.Initialize();
        Application.CreateForm(form);
        form->Timer1->SetEnabled(false);  // the bench runs each cycle itself

        std::printf("\n%-44s %10s %10s %10s %10s %7s %7s\n", "", "ours best", "median", "bare best", "median",
                    "best x", "med x");
        std::printf("%-44s %10s %10s %10s %10s\n", "", "(ms)", "", "(ms)", "");
        CycleCost(*form, folders);
        RebuildCost(*form, folders);
        std::printf("%-44s %10s %10s %10s %10s\n", "", "(us/line)", "at 100k", "(us/line)", "at 100");
        LogGrowth(*form, false);
        form->Show();
        LogGrowth(*form, true);
    }

    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    RemoveTree(base);
    return 0;
}
