// What the decoys the program places itself save: the main window made as
// the program makes it, guarding the decoys a new user sets up by the
// README's advice (folders "01" in Documents and on D:, "A1" in Pictures,
// five decoys each), and a stand-in encryptor as a process of its own that
// walks as common families do (Encryptor.cpp's walk: depth first, NTFS
// order, AppData and the system's folders skipped), from the profile's root
// and from the second drive's root, taking a folder's entries as they
// come, its files first or its folders first, at 282 and 2,000 files/s.
// Each run counts the user's real files renamed in all (2 s after the
// shutdown's record), without the placed decoys and with them. Then a
// minute of quiet use beside the placed decoys (an editor saving, Explorer
// listing) that must raise no alarm.
//
// The freeze and the shutdown's start are real: run it only through
// bench/placed-bench.sh, in a prefix of its own whose drives are its own
// folders (C: with the profile, D: the second drive, no Z:).
//
// Usage: placed_decoys_bench Encryptor.exe [runs]
#include "app/PlacedDecoysCommand.h"
#include "app/Unit1.h"
#include "bench/Clock.h"
#include "bench/FormPump.h"
#include "bench/FreezeWatch.h"
#include "forms/Dialogs.h"
#include "tests/e2e/encryptor/EncryptorProcess.h"
#include "tests/support/FileTree.h"
#include "watch/Lockdown.h"
#include "watch/PlacedDecoys.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\WOW6432Node\\Wardkeep Monitor";
constexpr const wchar_t* kRecord = L"C:\\shutdown-record.txt";
constexpr const wchar_t* kProfile = L"C:\\bench-users\\anna";
constexpr const wchar_t* kDrive = L"D:";

bool Recorded() { return GetFileAttributesW(kRecord) != INVALID_FILE_ATTRIBUTES; }

void MakeFile(const std::wstring& path, size_t bytes)
{
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const std::string content(bytes, 'x');
    DWORD wrote = 0;
    if (file)
        WriteFile(file.get(), content.data(), static_cast<DWORD>(bytes), &wrote, nullptr);
}

// A folder of `count` files with names users give (dates, numbers, words in
// both languages, "_", "(1)", "~"), of the kinds encryptors take.
void Fill(const std::wstring& folder, int count, std::vector<std::wstring>& real)
{
    CreateDirectoryW(folder.c_str(), nullptr);
    static const wchar_t* const kStems[] = {L"2024-03-", L"Report ", L"IMG_", L"會議紀錄 ", L"_draft ",
                                            L"(1) notes ", L"報價單 ", L"Budget ", L"~scan ", L"家庭 "};
    static const wchar_t* const kExtensions[] = {L".docx", L".xlsx", L".pdf", L".jpg", L".txt"};
    for (int i = 0; i < count; ++i) {
        const std::wstring path = folder + L"\\" + kStems[i % 10] + std::to_wstring(i) + kExtensions[i % 5];
        MakeFile(path, 2000 + static_cast<size_t>(i) * 37);
        real.push_back(path);
    }
}

// Five decoys in a folder of their own, as the README advises.
std::wstring UserDecoys(const std::wstring& folder)
{
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 1; i <= 5; ++i)
        MakeFile(folder + L"\\" + std::to_wstring(i) + L".docx", 3000);
    return folder;
}

struct Tree {
    std::vector<std::wstring> real;          // the user's real files
    std::vector<std::wstring> slotFolders;   // the user's decoy folders
    std::vector<std::wstring> places;        // where the program places
};

// The profile of some 600 files and a second drive of 200.
Tree MakeTree()
{
    Tree tree;
    const std::wstring p = kProfile;
    CreateDirectoryW(L"C:\\bench-users", nullptr);
    CreateDirectoryW(p.c_str(), nullptr);
    Fill(p + L"\\AppData", 30, tree.real);
    Fill(p + L"\\Desktop", 60, tree.real);
    Fill(p + L"\\Desktop\\Work", 10, tree.real);
    Fill(p + L"\\Documents", 60, tree.real);
    Fill(p + L"\\Documents\\Work", 80, tree.real);
    Fill(p + L"\\Documents\\Tax 2024", 40, tree.real);
    Fill(p + L"\\Downloads", 80, tree.real);
    Fill(p + L"\\Music", 60, tree.real);
    Fill(p + L"\\Pictures", 100, tree.real);
    Fill(p + L"\\Pictures\\2024 Trip", 60, tree.real);
    Fill(p + L"\\Videos", 40, tree.real);
    Fill(std::wstring(kDrive) + L"\\Projects", 80, tree.real);
    Fill(std::wstring(kDrive) + L"\\Photos", 70, tree.real);
    Fill(std::wstring(kDrive) + L"\\Backup", 50, tree.real);
    tree.slotFolders = {UserDecoys(p + L"\\Documents\\01"), UserDecoys(std::wstring(kDrive) + L"\\01"),
                        UserDecoys(p + L"\\Pictures\\A1")};
    for (const wchar_t* name : {L"Desktop", L"Documents", L"Pictures", L"Music", L"Videos"})
        tree.places.push_back(p + L"\\" + name);
    tree.places.push_back(std::wstring(kDrive) + L"\\");
    return tree;
}

// Gives every renamed file its name back.
void Restore(const std::vector<std::wstring>& files)
{
    for (const std::wstring& file : files)
        MoveFileW((file + L".locked").c_str(), file.c_str());
}

int RenamedAmong(const std::vector<std::wstring>& files)
{
    int renamed = 0;
    for (const std::wstring& file : files)
        renamed += GetFileAttributesW((file + L".locked").c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
    return renamed;
}

struct Outcome {
    int real = -1;     // the user's real files renamed in all
    int renamed = 0;   // every file the encryptor renamed
    bool alarm = false;
};

Outcome Run(TForm1& form, FreezeWatch& freeze, const std::wstring& encryptorExe, const std::wstring& root,
            const wchar_t* order, double rate, const Tree& tree, const std::vector<std::wstring>& decoys)
{
    DeleteFileW(kRecord);
    form.Button40->Click();
    form.Button27->Click();
    Settle(form);
    LiftLockdown();
    EncryptorProcess encryptor(EncryptorProcess::Walking{}, encryptorExe, root, rate, order);
    Outcome outcome;
    if (!encryptor) {
        std::printf("cannot start the encryptor: error %lu\n", GetLastError());
        return outcome;
    }
    freeze.Arm(true, encryptor.Id());
    const double start = Now();
    while (!Recorded() && Now() - start < 20)
        Pump(0.001);
    outcome.alarm = Recorded();
    Pump(2.0);
    outcome.renamed = encryptor.Renamed();
    outcome.real = RenamedAmong(tree.real);
    encryptor.End();
    freeze.LetGo();
    form.Button40->Click();
    Settle(form);
    Restore(tree.real);
    Restore(decoys);
    Sleep(3100);
    DeleteFileW(kRecord);
    return outcome;
}

// The decoys of the user's slots and of the placed list, by path.
std::vector<std::wstring> DecoyFiles(const Tree& tree)
{
    std::vector<std::wstring> decoys;
    for (const std::wstring& folder : tree.slotFolders)
        for (int i = 1; i <= 5; ++i)
            decoys.push_back(folder + L"\\" + std::to_wstring(i) + L".docx");
    for (const std::wstring& placed : PlacedFilePaths(ReadPlacedList()))
        decoys.push_back(placed);
    return decoys;
}

// A minute of quiet use: an editor saving a document beside the decoys as
// word processors do (a temp file, the old one renamed away, the temp file
// renamed in, the old one deleted), and Explorer listing the folders and
// reading the pictures it shows. The number of alarms.
int QuietMinute(TForm1& form, const Tree& tree)
{
    DeleteFileW(kRecord);
    form.Button40->Click();
    form.Button27->Click();
    Settle(form);
    LiftLockdown();
    const std::wstring documents = std::wstring(kProfile) + L"\\Documents";
    const std::wstring saved = documents + L"\\Letter.docx";
    MakeFile(saved, 5000);
    int alarms = 0, saves = 0, listings = 0;
    for (const double end = Now() + 60; Now() < end;) {
        const std::wstring temp = documents + L"\\~WRL0001.tmp", backup = documents + L"\\~WRL0002.tmp";
        MakeFile(temp, 5000 + static_cast<size_t>(saves));
        MoveFileW(saved.c_str(), backup.c_str());
        MoveFileW(temp.c_str(), saved.c_str());
        DeleteFileW(backup.c_str());
        ++saves;
        for (const std::wstring& folder : tree.places) {
            WIN32_FIND_DATAW entry;
            UniqueFindHandle search(FindFirstFileW((folder + (folder.back() == L'\\' ? L"*" : L"\\*")).c_str(), &entry));
            if (!search)
                continue;
            do {
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)
                    continue;  // Explorer's default view shows no hidden files
                const std::wstring name = entry.cFileName;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, L".jpg") == 0) {
                    const std::wstring path = folder + (folder.back() == L'\\' ? L"" : L"\\") + name;
                    UniqueFileHandle picture(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                         OPEN_EXISTING, 0, nullptr));
                    char head[512];
                    DWORD got = 0;
                    if (picture)
                        ReadFile(picture.get(), head, sizeof head, &got, nullptr);
                }
            } while (FindNextFileW(search.get(), &entry));
            ++listings;
        }
        Pump(1.0);
        if (Recorded()) {
            ++alarms;
            DeleteFileW(kRecord);
        }
    }
    DeleteFileW(saved.c_str());
    form.Button40->Click();
    std::printf("quiet minute beside the placed decoys: %d saves, %d listings, %d alarms (goal 0 %s)\n", saves,
                listings, alarms, alarms == 0 ? "ok" : "MISSED");
    return alarms;
}

unsigned long long PlacedBytes()
{
    unsigned long long bytes = 0;
    for (const std::wstring& path : PlacedFilePaths(ReadPlacedList())) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
            bytes += data.nFileSizeLow;
    }
    return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        std::printf("usage: placed_decoys_bench Encryptor.exe [runs]\n");
        return 2;
    }
    const std::wstring encryptorExe = argv[1];
    const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 1;
    if (GetDriveTypeW(L"Z:\\") != DRIVE_NO_ROOT_DIR || GetDriveTypeW(L"D:\\") != DRIVE_FIXED) {
        std::printf("run it in a prefix of its own drives (bench/placed-bench.sh): a fixed D:, no Z:\n");
        return 2;
    }
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDOK; });
    SetDecoyPlaces([] { return std::vector<std::wstring>{}; });
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    DeleteFileW(kRecord);
    RemoveTree(L"C:\\bench-users");
    for (const wchar_t* folder : {L"D:\\Projects", L"D:\\Photos", L"D:\\Backup", L"D:\\01"})
        RemoveTree(folder);
    const Tree tree = MakeTree();
    std::printf("a profile and a drive of %zu real files, %zu user decoy folders of 5\n", tree.real.size(),
                tree.slotFolders.size());

    FreezeWatch freeze;
    freeze.Arm(false, 0);
    std::unique_ptr<TForm1> form;
    Application.Initialize();
    Application.CreateForm(form);
    form->Edit25->SetText(tree.slotFolders[0]);
    form->Edit26->SetText(tree.slotFolders[1]);
    form->Edit27->SetText(tree.slotFolders[2]);
    form->Button38->Click();

    struct Walk {
        const wchar_t* root;
        const wchar_t* order;
    };
    const Walk walks[] = {{kProfile, L"asis"},   {kProfile, L"files"}, {kProfile, L"folders"},
                          {kDrive, L"asis"},     {kDrive, L"files"},   {kDrive, L"folders"}};
    std::printf("%-28s %8s %22s %22s\n", "walk", "files/s", "real lost: without", "with placed decoys");
    int worst = 0;
    std::vector<std::vector<int>> without(12), with(12);
    for (const bool placed : {false, true}) {
        if (placed) {
            SetDecoyPlaces([&tree] { return tree.places; });
            form->N4Click();
            std::printf("placed: %zu files, %llu bytes in all\n", PlacedFilePaths(ReadPlacedList()).size(),
                        PlacedBytes());
        }
        const std::vector<std::wstring> decoys = DecoyFiles(tree);
        int index = 0;
        for (const Walk& walk : walks)
            for (const double rate : {282.0, 2000.0}) {
                for (int run = 0; run < runs; ++run) {
                    const Outcome outcome = Run(*form, freeze, encryptorExe, walk.root, walk.order, rate, tree, decoys);
                    (placed ? with : without)[static_cast<size_t>(index)].push_back(outcome.alarm ? outcome.real : -1);
                }
                ++index;
            }
    }
    int index = 0;
    for (const Walk& walk : walks)
        for (const double rate : {282.0, 2000.0}) {
            const auto text = [](const std::vector<int>& counts) {
                std::string shown;
                for (int n : counts)
                    shown += (n < 0 ? std::string("no alarm") : std::to_string(n)) + " ";
                return shown;
            };
            const std::vector<int>& w = with[static_cast<size_t>(index)];
            const int most = *std::max_element(w.begin(), w.end());
            if (most < 0 || std::find(w.begin(), w.end(), -1) != w.end())
                worst = 1 << 20;
            worst = std::max(worst, most);
            std::printf("%-20ls %-7ls %8.0f %22s %22s\n", walk.root, walk.order, rate,
                        text(without[static_cast<size_t>(index)]).c_str(), text(w).c_str());
            ++index;
        }
    std::printf("with placed decoys, most real files lost in any run: %d (goal <= 3 %s)\n",
                worst == (1 << 20) ? -1 : worst, worst <= 3 ? "ok" : "MISSED");
    QuietMinute(*form, tree);
    form->N5Click();
    freeze.Arm(false, 0);
    form.reset();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    RemoveTree(L"C:\\bench-users");
    return 0;
}
