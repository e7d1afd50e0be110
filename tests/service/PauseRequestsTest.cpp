// The pause pipe with real pipes: the server in this process, its clients
// here and in a second process of this test program.
#include "service/PauseRequest.h"
#include "service/PauseChild.h"
#include "service/PauseRequests.h"
#include "support/SilentPipe.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// A name of the test's own, so that no case meets another's pipe.
std::wstring TestPipeName()
{
    static int made = 0;
    return L"\\\\.\\pipe\\wk-pause-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
}

std::wstring SidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return L"";
    UniqueLocalMemory owned(text);
    return text;
}

ULONGLONG Since(ULONGLONG start) { return GetTickCount64() - start; }

// The server's callbacks, as they came.
class PausedChanges {
public:
    // The callback to hand the server; it takes `delay` ms, as a slow
    // service would, before the change counts as made.
    TPauseRequests::PausedChanged Callback(DWORD delay = 0)
    {
        return [this, delay](bool paused) {
            Sleep(delay);
            std::lock_guard<std::mutex> hold(lock_);
            changes_.push_back(paused);
            changed_.notify_all();
        };
    }
    std::vector<bool> Changes()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return changes_;
    }
    // Waits up to `milliseconds` for the server to continue: as many
    // changes to paused as back.
    std::vector<bool> WaitForContinued(DWORD milliseconds)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] {
            return !changes_.empty() && 2 * std::count(changes_.begin(), changes_.end(), true) ==
                                            static_cast<std::ptrdiff_t>(changes_.size());
        });
        return changes_;
    }
    // Waits up to `milliseconds` for the `count`-th change.
    std::vector<bool> WaitFor(size_t count, DWORD milliseconds)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return changes_.size() >= count; });
        return changes_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<bool> changes_;
};

const std::vector<bool> kPaused{true};
const std::vector<bool> kPausedThenContinued{true, false};

// A test's server: serving a pipe of its own, and clients that accept this
// program's own file as the service's.
class PauseRequestsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(OwnImage().empty()) << "error " << GetLastError(); }
    TPauseRequest Client() { return TPauseRequest(name); }

    const std::wstring name = TestPipeName();
    PausedChanges changes;
};

}  // namespace

TEST_F(PauseRequestsTest, AClientIsAnsweredOnceThePauseIsInForce)
{
    // A slow callback: the answer must still come after it.
    TPauseRequests server(changes.Callback(300), name);
    ASSERT_EQ(server.Error(), 0u);
    TPauseRequest client(name);
    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(client.Request());
    const ULONGLONG took = Since(start);
    EXPECT_EQ(changes.Changes(), kPaused) << "answered before the service paused";
    EXPECT_LT(took, TPauseRequest::kRequestLimit) << took << " ms";
    EXPECT_TRUE(client.Held());
    EXPECT_TRUE(client.Request()) << "a pause already held";
    client.Release();
    EXPECT_FALSE(client.Held());
    EXPECT_EQ(changes.WaitFor(2, 2000), kPausedThenContinued);
}

TEST_F(PauseRequestsTest, PausedUntilTheLastClientIsGone)
{
    // Each case: which client lets go first, and how (Release or its end).
    struct Case {
        const char* name;
        bool firstGoesFirst;
        bool byDestructor;
    };
    const Case cases[] = {
        {"the first client goes first", true, false},
        {"the second client goes first", false, false},
        {"the clients end without a Release", true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PausedChanges seen;
        const std::wstring pipe = TestPipeName();
        TPauseRequests server(seen.Callback(), pipe);
        ASSERT_EQ(server.Error(), 0u);
        auto first = std::make_unique<TPauseRequest>(pipe);
        auto second = std::make_unique<TPauseRequest>(pipe);
        ASSERT_TRUE(first->Request());
        ASSERT_TRUE(second->Request());
        EXPECT_EQ(seen.Changes(), kPaused);

        std::unique_ptr<TPauseRequest>& early = test.firstGoesFirst ? first : second;
        std::unique_ptr<TPauseRequest>& late = test.firstGoesFirst ? second : first;
        test.byDestructor ? early.reset() : early->Release();
        EXPECT_EQ(seen.WaitFor(2, 500), kPaused) << "continued while a client still holds a pause";
        const ULONGLONG start = GetTickCount64();
        test.byDestructor ? late.reset() : late->Release();
        EXPECT_EQ(seen.WaitFor(2, 2000), kPausedThenContinued);
        EXPECT_LT(Since(start), 1000u);

        // And the pipe serves the next one.
        TPauseRequest again(pipe);
        EXPECT_TRUE(again.Request());
        again.Release();
        EXPECT_EQ(seen.WaitFor(4, 2000), (std::vector<bool>{true, false, true, false}));
    }
}

TEST_F(PauseRequestsTest, WhatAClientSendsIsIgnored)
{
    TPauseRequests server(changes.Callback(), name);
    ASSERT_EQ(server.Error(), 0u);
    UniqueFileHandle client(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(client) << GetLastError();
    char answer = 0;
    DWORD bytes = 0;
    ASSERT_TRUE(ReadFile(client.get(), &answer, 1, &bytes, nullptr)) << GetLastError();
    EXPECT_EQ(answer, kPauseAcknowledgement);
    const std::string words(1000, 'x');
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(WriteFile(client.get(), words.data(), static_cast<DWORD>(words.size()), &bytes, nullptr));
    EXPECT_EQ(changes.WaitFor(2, 500), kPaused);
    client.reset();
    EXPECT_EQ(changes.WaitFor(2, 2000), kPausedThenContinued);
}

TEST_F(PauseRequestsTest, MoreClientsThanTheServerTakesAreRefusedWithinTheLimit)
{
    TPauseRequests server(changes.Callback(), name, 2);
    ASSERT_EQ(server.Error(), 0u);
    TPauseRequest first = Client(), second = Client(), third = Client();
    ASSERT_TRUE(first.Request());
    ASSERT_TRUE(second.Request());
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(third.Request());
    const ULONGLONG took = Since(start);
    EXPECT_GE(took, TPauseRequest::kRequestLimit - 100) << "it waited for a free instance";
    EXPECT_LT(took, TPauseRequest::kRequestLimit + 500);
    // Once one is free, it is taken.
    first.Release();
    EXPECT_TRUE(third.Request());
    EXPECT_EQ(changes.Changes(), kPaused);
}

TEST_F(PauseRequestsTest, AClientWaitsForAFreeInstanceWithinTheLimit)
{
    TPauseRequests server(changes.Callback(), name, 1);
    ASSERT_EQ(server.Error(), 0u);
    TPauseRequest first = Client(), second = Client();
    ASSERT_TRUE(first.Request());
    // The instance comes free while the second waits for it.
    std::thread releaser([&first] {
        Sleep(300);
        first.Release();
    });
    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(second.Request());
    EXPECT_LT(Since(start), TPauseRequest::kRequestLimit);
    releaser.join();
}

TEST_F(PauseRequestsTest, NoServiceOrNoAnswerIsNoPauseWithinTheLimit)
{
    // A pipe that takes a client and never answers.
    const std::wstring silentName = TestPipeName();
    const SilentPipe silent(silentName);
    ASSERT_EQ(silent.Error(), 0u);

    struct Case {
        const char* name;
        std::wstring pipe;
        ULONGLONG atLeast;  // ms
    };
    const Case cases[] = {
        {"no pipe", TestPipeName(), 0},
        {"a server that never answers", silentName, TPauseRequest::kRequestLimit - 100},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TPauseRequest client(test.pipe);
        const ULONGLONG start = GetTickCount64();
        EXPECT_FALSE(client.Request());
        const ULONGLONG took = Since(start);
        EXPECT_FALSE(client.Held());
        EXPECT_GE(took, test.atLeast);
        EXPECT_LT(took, TPauseRequest::kRequestLimit + 500) << took << " ms";
    }
    EXPECT_TRUE(silent.Asked()) << "the client never reached the server";
}

TEST_F(PauseRequestsTest, AServerOfAnotherFileIsRefused)
{
    TPauseRequests server(changes.Callback(), name);
    ASSERT_EQ(server.Error(), 0u);
    TPauseRequest client(name, L"C:\\Users\\Public\\WardkeepMonitor.exe");
    EXPECT_FALSE(client.Request());
    EXPECT_FALSE(client.Held());
    // The connection it made is gone at once (the server may not have
    // seen it at all), and a client that accepts the file is served.
    TPauseRequest accepting = Client();
    EXPECT_TRUE(accepting.Request());
    accepting.Release();
    const std::vector<bool> seen = changes.WaitForContinued(2000);
    EXPECT_TRUE(seen == kPausedThenContinued || seen == (std::vector<bool>{true, false, true, false}))
        << testing::PrintToString(seen);
}

// The server learns who asks, and cannot act as the client: it gets an
// identification token, not one to impersonate with.
TEST_F(PauseRequestsTest, TheServerCanOnlyIdentifyTheClient)
{
    UniqueFileHandle pipe(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 16, 16, 0,
                                           nullptr));
    ASSERT_TRUE(pipe) << GetLastError();
    SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
    DWORD impersonated = 0;
    std::thread server([&] {
        if (!ConnectNamedPipe(pipe.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
            return;
        if (ImpersonateNamedPipeClient(pipe.get())) {
            impersonated = 1;
            HANDLE opened = nullptr;
            if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &opened)) {
                UniqueKernelHandle token(opened);
                DWORD size = 0;
                GetTokenInformation(token.get(), TokenImpersonationLevel, &level, sizeof(level), &size);
            }
            RevertToSelf();
        } else {
            impersonated = GetLastError();
        }
        DWORD written = 0;
        WriteFile(pipe.get(), &kPauseAcknowledgement, 1, &written, nullptr);
    });
    TPauseRequest client = Client();
    EXPECT_TRUE(client.Request());
    server.join();
    EXPECT_EQ(impersonated, 1u) << "ImpersonateNamedPipeClient failed";
    if (UnderWine()) {
        // Wine hands the server an impersonation token whatever level the
        // client asked for (measured: anonymous too); the case fails once
        // it keeps to the client's level.
        EXPECT_EQ(level, SecurityImpersonation) << "Wine keeps to the client's level now: the Windows case holds";
        return;
    }
    EXPECT_EQ(level, SecurityIdentification);
}

TEST_F(PauseRequestsTest, ANameTakenBeforeTheServiceIsNotServed)
{
    // Another process's pipe, open to everyone and with room for more
    // instances: the service must not add one to it.
    SECURITY_ATTRIBUTES open{sizeof(open), nullptr, FALSE};
    PSECURITY_DESCRIPTOR everyone = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;WD)", SDDL_REVISION_1, &everyone,
                                                                     nullptr));
    UniqueLocalMemory held(everyone);
    open.lpSecurityDescriptor = everyone;
    UniqueFileHandle squatter(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                               PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 16, 16, 0, &open));
    ASSERT_TRUE(squatter) << GetLastError();
    TPauseRequests server(changes.Callback(), name);
    if (UnderWine()) {
        // Wine opens the existing pipe where Windows refuses a first
        // instance; the case fails once Wine refuses it too.
        EXPECT_EQ(server.Error(), 0u) << "Wine refuses a second first instance now: the Windows case holds";
        return;
    }
    EXPECT_EQ(server.Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    TPauseRequest client = Client();
    EXPECT_FALSE(client.Request());
    Sleep(100);
    EXPECT_TRUE(changes.Changes().empty());
}

TEST_F(PauseRequestsTest, EndingTheServerWithClientsIsQuick)
{
    auto server = std::make_unique<TPauseRequests>(changes.Callback(), name);
    ASSERT_EQ(server->Error(), 0u);
    TPauseRequest first = Client(), second = Client();
    ASSERT_TRUE(first.Request());
    ASSERT_TRUE(second.Request());
    const ULONGLONG start = GetTickCount64();
    server.reset();
    EXPECT_LT(Since(start), 500u);
    EXPECT_EQ(changes.Changes(), kPaused);
    // The name is free again.
    TPauseRequests next(changes.Callback(), name);
    EXPECT_EQ(next.Error(), 0u);
}

// Only SYSTEM and the Administrators may open the pipe. Wine does not
// enforce a pipe's DACL for a process of the prefix's user (who is also an
// administrator there), so the descriptor itself is what is tested here.
TEST_F(PauseRequestsTest, OnlySystemAndAdministratorsHaveAccess)
{
    TPauseRequests server(changes.Callback(), name);
    ASSERT_EQ(server.Error(), 0u);
    // Read through a connection: the pipe's one descriptor, which both
    // ends share.
    UniqueFileHandle end(CreateFileW(name.c_str(), GENERIC_READ | READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(end) << GetLastError();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR made = nullptr;
    ASSERT_EQ(GetSecurityInfo(end.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &made),
              static_cast<DWORD>(ERROR_SUCCESS));
    UniqueLocalMemory descriptor(made);
    ASSERT_TRUE(dacl) << "no DACL: everyone has access";
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(made, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherits";

    std::set<std::wstring> granted;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        ASSERT_EQ(ace->AceType, ACCESS_ALLOWED_ACE_TYPE) << "ace " << i;
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        const std::wstring sid = SidText(&allowed->SidStart);
        // Full access, as given or as mapped for a file.
        EXPECT_TRUE(allowed->Mask == GENERIC_ALL || (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS)
            << testing::PrintToString(sid) << " mask " << std::hex << allowed->Mask;
        granted.insert(sid);
    }
    EXPECT_EQ(dacl->AceCount, 2u);
    EXPECT_EQ(granted, (std::set<std::wstring>{L"S-1-5-18", L"S-1-5-32-544"}));
}

// The same account with its Administrators membership for denying only, as
// a standard user has it: refused on Windows. Wine checks no access to a
// pipe; the case fails once it does.
TEST_F(PauseRequestsTest, AStandardUserIsRefused)
{
    TPauseRequests server(changes.Callback(), name);
    ASSERT_EQ(server.Error(), 0u);
    HANDLE opened = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_IMPERSONATE, &opened));
    UniqueKernelHandle own(opened);
    PSID administrators = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &administrators));
    UniqueLocalMemory heldSid(administrators);
    SID_AND_ATTRIBUTES denyOnly{administrators, 0};
    HANDLE restricted = nullptr;
    if (!CreateRestrictedToken(own.get(), 0, 1, &denyOnly, 0, nullptr, 0, nullptr, &restricted))
        GTEST_SKIP() << "no restricted token here: error " << GetLastError();
    UniqueKernelHandle standard(restricted);
    HANDLE impersonating = nullptr;
    ASSERT_TRUE(DuplicateToken(standard.get(), SecurityImpersonation, &impersonating)) << GetLastError();
    UniqueKernelHandle asUser(impersonating);
    ASSERT_TRUE(SetThreadToken(nullptr, asUser.get())) << GetLastError();
    SetLastError(0xdeadbeef);
    UniqueFileHandle end(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    const DWORD error = GetLastError();
    RevertToSelf();
    if (UnderWine()) {
        EXPECT_TRUE(end) << "Wine checks a pipe's access now: the Windows case below holds";
        return;
    }
    EXPECT_FALSE(end);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// The child's side of the next test: holds a pause on the pipe the parent
// names, until it is killed.
TEST(PauseChild, DISABLED_HoldsAPauseUntilKilled)
{
    wchar_t pipe[256] = {};
    ASSERT_TRUE(GetEnvironmentVariableW(L"WK_PAUSE_PIPE", pipe, 256));
    TPauseRequest request(pipe);
    ASSERT_TRUE(request.Request());
    Sleep(60000);
}

// Another program's pipe under the service's name: run as a copy of this
// test program under another file name, it waits until told, then makes
// the pipe and answers every client as the service does.
TEST(PauseChild, DISABLED_AnswersOnThePipeWhenTold)
{
    wchar_t pipe[256] = {}, tag[64] = {};
    ASSERT_TRUE(GetEnvironmentVariableW(L"WK_PAUSE_PIPE", pipe, 256));
    ASSERT_TRUE(GetEnvironmentVariableW(L"WK_SQUATTER", tag, 64));
    const auto open = [&](const wchar_t* what) {
        return UniqueKernelHandle(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE,
                                             (L"Local\\wk-squatter-" + std::wstring(what) + L"-" + tag).c_str()));
    };
    const UniqueKernelHandle ready = open(L"ready"), go = open(L"go"), contacted = open(L"contacted");
    ASSERT_TRUE(ready && go && contacted) << GetLastError();
    SetEvent(ready.get());
    ASSERT_EQ(WaitForSingleObject(go.get(), 30000), WAIT_OBJECT_0);
    std::vector<UniqueFileHandle> held;
    for (const ULONGLONG end = GetTickCount64() + 30000; GetTickCount64() < end;) {
        // The name may take a moment to come free.
        UniqueFileHandle instance(CreateNamedPipeW(pipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                                   PIPE_UNLIMITED_INSTANCES, 16, 16, 0, nullptr));
        if (!instance) {
            Sleep(5);
            continue;
        }
        if (!ConnectNamedPipe(instance.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
            continue;
        SetEvent(contacted.get());
        DWORD written = 0;
        WriteFile(instance.get(), &kPauseAcknowledgement, 1, &written, nullptr);
        held.push_back(std::move(instance));
    }
}

namespace {

// The parent's side of that child.
class Squatter {
public:
    explicit Squatter(const std::wstring& pipe)
    {
        const std::wstring tag = std::to_wstring(GetCurrentProcessId());
        const auto make = [&tag](const wchar_t* what) {
            return UniqueKernelHandle(
                CreateEventW(nullptr, TRUE, FALSE, (L"Local\\wk-squatter-" + std::wstring(what) + L"-" + tag).c_str()));
        };
        ready_ = make(L"ready");
        go_ = make(L"go");
        contacted_ = make(L"contacted");
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        copy_ = std::wstring(temp) + L"wk-squatter-" + tag + L".exe";
        if (!CopyFileW(TestProgram().c_str(), copy_.c_str(), FALSE)) {
            ADD_FAILURE() << "cannot copy the test program: error " << GetLastError();
            return;
        }
        child_ = StartChildCase(copy_, L"DISABLED_AnswersOnThePipeWhenTold",
                                {{L"WK_PAUSE_PIPE", pipe}, {L"WK_SQUATTER", tag}});
    }
    ~Squatter()
    {
        if (child_) {
            TerminateProcess(child_.get(), 9);
            WaitForSingleObject(child_.get(), 5000);
        }
        DeleteFileW(copy_.c_str());
    }
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;

    bool Ready(DWORD milliseconds) const
    {
        return child_ && WaitForSingleObject(ready_.get(), milliseconds) == WAIT_OBJECT_0;
    }
    void Go() const { SetEvent(go_.get()); }
    bool Contacted() const { return WaitForSingleObject(contacted_.get(), 0) == WAIT_OBJECT_0; }

private:
    UniqueKernelHandle ready_, go_, contacted_;
    std::wstring copy_;
    UniqueKernelHandle child_;
};

// What takes the pipe's name once its server is gone; kept until the case
// ends.
struct NameAfter {
    std::unique_ptr<TPauseRequests> server;  // the service, started anew
    std::unique_ptr<SilentPipe> silent;
};

}  // namespace

// A held pause is watched: when its server goes, the client holds a new
// pause the service serving the name anew honours, or says within a second
// that it is lost; a pipe that is not the service's grants none.
TEST_F(PauseRequestsTest, ABrokenPauseIsHeldAgainOrReportedLostWithinASecond)
{
    using TakeOver = void (*)(const std::wstring& pipe, NameAfter& after, PausedChanges& next);
    enum class Then { Lost, HeldAgain };
    struct Case {
        const char* name;
        TakeOver takeOver;
        bool squatted;  // the other program, made ready on its pipe beforehand, takes it
        Then then;
    };
    const Case cases[] = {
        {"the server ends and nothing serves the name", [](const std::wstring&, NameAfter&, PausedChanges&) {},
         false, Then::Lost},
        {"the service starts again 200 ms later",
         [](const std::wstring& pipe, NameAfter& after, PausedChanges& next) {
             Sleep(200);
             after.server = std::make_unique<TPauseRequests>(next.Callback(), pipe);
         },
         false, Then::HeldAgain},
        {"a pipe that never answers takes the name",
         [](const std::wstring& pipe, NameAfter& after, PausedChanges&) {
             after.silent = std::make_unique<SilentPipe>(pipe);
             ASSERT_EQ(after.silent->Error(), 0u);
         },
         false, Then::Lost},
        {"another program's pipe takes the name and answers", [](const std::wstring&, NameAfter&, PausedChanges&) {},
         true, Then::Lost},
    };
    const std::wstring squattedPipe = TestPipeName();
    const Squatter squatter(squattedPipe);
    ASSERT_TRUE(squatter.Ready(15000)) << "the other program did not start";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::wstring pipe = test.squatted ? squattedPipe : TestPipeName();
        auto server = std::make_unique<TPauseRequests>(changes.Callback(), pipe);
        ASSERT_EQ(server->Error(), 0u);
        UniqueKernelHandle lost(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        TPauseRequest client(pipe, OwnImage(), [&lost] { SetEvent(lost.get()); });
        ASSERT_TRUE(client.Request());
        Sleep(100);
        EXPECT_TRUE(client.Held()) << "a pause whose server is there counts as lost";

        PausedChanges next;
        NameAfter after;
        const ULONGLONG start = GetTickCount64();
        server.reset();
        if (test.squatted)
            squatter.Go();
        test.takeOver(pipe, after, next);
        if (test.then == Then::Lost) {
            ASSERT_EQ(WaitForSingleObject(lost.get(), 3000), WAIT_OBJECT_0) << "never reported lost";
            const ULONGLONG took = Since(start);
            EXPECT_LT(took, 1000u) << took << " ms";
            std::printf("%s: lost after %llu ms\n", test.name, took);
            EXPECT_FALSE(client.Held());
            EXPECT_TRUE(client.Lost());
        } else {
            EXPECT_EQ(next.WaitFor(1, 3000), kPaused) << "the new server was never asked";
            const ULONGLONG took = Since(start);
            EXPECT_LT(took, 1000u) << took << " ms";
            std::printf("%s: held again after %llu ms\n", test.name, took);
            Sleep(100);
            EXPECT_TRUE(client.Held());
            EXPECT_FALSE(client.Lost());
            EXPECT_EQ(WaitForSingleObject(lost.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
            client.Release();
            EXPECT_EQ(next.WaitFor(2, 2000), kPausedThenContinued) << "the new pause did not end with Release";
        }
        if (after.silent) {
            EXPECT_TRUE(after.silent->Asked()) << "the client never asked it";
        }
        if (test.squatted) {
            EXPECT_TRUE(squatter.Contacted()) << "the client never asked it";
        }
        client.Release();
        EXPECT_FALSE(client.Lost());
    }
}

TEST_F(PauseRequestsTest, AKilledClientProcessEndsItsPause)
{
    TPauseRequests server(changes.Callback(), name);
    ASSERT_EQ(server.Error(), 0u);
    const UniqueKernelHandle child = StartPauseChild(name);
    ASSERT_TRUE(child) << GetLastError();

    EXPECT_EQ(changes.WaitFor(1, 15000), kPaused) << "the child took no pause";
    EXPECT_EQ(WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child ended";
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(TerminateProcess(child.get(), 9));
    EXPECT_EQ(changes.WaitFor(2, 5000), kPausedThenContinued);
    const ULONGLONG took = Since(start);
    EXPECT_LT(took, 1000u);
    std::printf("killed client: continued %llu ms after TerminateProcess\n", took);
    WaitForSingleObject(child.get(), 5000);
}
