// Existence tests of the paths on shares, made on helper threads: a share
// or server that does not answer can take the network's time-out (20 s
// and more) to fail, and must hold up neither the window's thread nor the
// tests of the local decoys. One helper a share root at a time, so a share
// that does not answer holds up only its own paths.
#pragma once

#include "rtl/FilePresence.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TShareTests {
public:
    using Tester = std::function<FilePresence(const std::wstring& path)>;
    // The tester runs on the helpers; it must stay usable for as long as
    // one may still be at work, beyond this object's life.
    explicit TShareTests(Tester tester);
    TShareTests();  // TestFilePresence
    ~TShareTests();  // waits for no helper: one still at work ends alone
    TShareTests(const TShareTests&) = delete;
    TShareTests& operator=(const TShareTests&) = delete;

    // Begins testing the paths, a helper for each share root, except for a
    // root whose helper is still at work from an earlier start: those
    // paths keep the results they have.
    void Start(const std::vector<std::wstring>& paths);
    // Waits until the helpers that the last Start began have answered, or
    // `milliseconds` have passed, and gives each path's newest result;
    // none for a path never answered yet.
    std::vector<std::optional<FilePresence>> Results(const std::vector<std::wstring>& paths, DWORD milliseconds);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::set<std::wstring> started_;  // the roots the last Start began
};
