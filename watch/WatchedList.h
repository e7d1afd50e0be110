// The watched-file list and the paths a check tests, by one rule for the
// window's grid and the guard service: every plain file directly inside
// the folder slots, then the filled file slots.
#pragma once

#include <string>
#include <vector>

struct ListedFile {
    std::wstring path;
    unsigned long long size = 0;
};

// The plain files directly inside each folder, folder by folder: hidden and
// system files, volume labels and subfolders are not listed. The path is
// joined as it stands, never normalised (a drive root gives two
// backslashes), and the check tests the same text. An empty folder text is
// no folder; a folder that cannot be listed adds nothing.
std::vector<ListedFile> ListFolderFiles(const std::vector<std::wstring>& folders);

// What a check tests, in its order: the listed files, then the file slots.
// An empty text is no file: it must not shut the computer down.
std::vector<std::wstring> CheckedPaths(const std::vector<std::wstring>& listed,
                                       const std::vector<std::wstring>& fileSlots);
