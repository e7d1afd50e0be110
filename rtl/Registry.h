// TRegistry: one registry key at a time under a root key, with typed
// string access. A missing value reads as empty; any type but a string
// raises ERegistryException naming the value.
#pragma once

#include "rtl/Handle.h"

#include <string>

class TRegistry {
public:
    explicit TRegistry(REGSAM access = KEY_ALL_ACCESS);

    HKEY RootKey() const { return rootKey_; }
    void SetRootKey(HKEY rootKey);

    // Opens (and with canCreate, creates) a key below the root. False when
    // the system refuses; GetLastError() then holds its reason.
    bool OpenKey(const std::wstring& key, bool canCreate);
    void CloseKey();

    std::wstring ReadString(const std::wstring& name) const;
    void WriteString(const std::wstring& name, const std::wstring& value) const;
    // False when the system refuses (a missing value among its reasons);
    // GetLastError() then holds the reason.
    bool DeleteValue(const std::wstring& name) const;

private:
    REGSAM access_;
    HKEY rootKey_ = HKEY_CURRENT_USER;
    UniqueRegKey currentKey_;
};
