// Whether the program sits where only administrators can change it. A
// logon task that runs a file with highest privileges hands those
// privileges to whoever may replace that file, so the task is registered
// only for a file that nobody but Administrators, SYSTEM and
// TrustedInstaller may replace, as under Program Files.
#pragma once

#include "rtl/Handle.h"

#include <windows.h>

#include <functional>
#include <string>

// Where an object lies on the way to the program. The file and its own
// folder must grant no right to change anything: a file added beside the
// program is a DLL it may load. A folder further up must grant no right to
// take away or re-permission what lies below it; adding an entry there
// replaces nothing (every drive's root lets users add folders).
enum class PathRole { ProgramFile, ProgramFolder, FolderAbove };

// The decision on one security descriptor (owner and access list): false
// when anyone else owns the object (an owner may always change its
// permissions), when it has no access list, or when an entry that applies
// to the object itself grants another account a right that its role
// forbids. Entries that only pass on to new objects (CREATOR OWNER and the
// like) do not apply to it.
bool OnlyAdministratorsMayChange(PSECURITY_DESCRIPTOR descriptor, PathRole role);

// The program's file and every folder above it, up to the root of its
// drive or share, as the file system describes them. A descriptor that
// cannot be read counts as unsafe.
bool OnlyAdministratorsMayReplace(const std::wstring& exePath);

// Where that walk gets each path's descriptor (owner and access list), in
// memory that LocalFree releases; none when it cannot be read. Empty: the
// file system's own (GetNamedSecurityInfoW). Tests give descriptors made
// from SDDL, since Wine's files all grant the user full control.
using SecurityDescriptorReader = std::function<UniqueLocalMemory(const std::wstring& path)>;
void SetSecurityDescriptorReader(SecurityDescriptorReader reader);

// The check the start-up makes: the one above, or the answer a test sets.
bool InstallLocationIsSafe(const std::wstring& exePath);
using InstallLocationCheck = std::function<bool(const std::wstring& exePath)>;
void SetInstallLocationCheck(InstallLocationCheck check);
