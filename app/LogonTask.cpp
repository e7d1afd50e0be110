#include "app/LogonTask.h"

#include "app/LogonTaskDefinition.h"
#include "rtl/CommandLine.h"

#include <oleauto.h>
#include <taskschd.h>

#include <atomic>
#include <memory>
#include <utility>

namespace {

// One reference to a COM object, released at the end.
template <class Interface>
class ComReference {
public:
    ComReference() = default;
    ~ComReference()
    {
        if (pointer_)
            pointer_->Release();
    }
    ComReference(const ComReference&) = delete;
    ComReference& operator=(const ComReference&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    Interface** out() { return &pointer_; }
    void** outVoid() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring& text) : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const { return text_; }
    BSTR* out() { return &text_; }
    std::wstring Text() const { return text_ ? std::wstring(text_, SysStringLen(text_)) : std::wstring(); }

private:
    BSTR text_ = nullptr;
};

// COM on the calling thread for as long as the object lives.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT result_;
};

// The Task Scheduler's root folder on this computer.
HRESULT OpenRootFolder(ComReference<ITaskFolder>& folder)
{
    ComReference<ITaskService> service;
    HRESULT result = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                      service.outVoid());
    if (FAILED(result))
        return result;
    VARIANT none;
    VariantInit(&none);
    result = service->Connect(none, none, none, none);
    if (FAILED(result))
        return result;
    const Bstr root(L"\\");
    return service->GetFolder(root.get(), folder.out());
}

// The root folder and the task of ours in it; the error of
// ERROR_FILE_NOT_FOUND when there is none.
HRESULT OpenLogonTask(ComReference<ITaskFolder>& folder, ComReference<IRegisteredTask>& task)
{
    const HRESULT result = OpenRootFolder(folder);
    if (FAILED(result))
        return result;
    const Bstr name(kLogonTaskName);
    return folder->GetTask(name.get(), task.out());
}

TaskXmlKeeper& Keeper()
{
    static TaskXmlKeeper keeper;
    return keeper;
}

// The task's XML as the Task Scheduler hands it back, or as the keeper
// kept it.
std::wstring TaskXml(IRegisteredTask& task)
{
    if (Keeper().kept)
        return Keeper().kept();
    Bstr xml;
    return SUCCEEDED(task.get_Xml(xml.out())) ? xml.Text() : std::wstring();
}

// Whether one of the task's actions runs this file.
bool TaskRunsFile(IRegisteredTask& task, const std::wstring& exePath)
{
    for (const std::wstring& command : TaskCommands(TaskXml(task)))
        if (CommandLineRunsFile(command, exePath))
            return true;
    return false;
}

// On the update's own thread: COM there, and the result to `done`.
void UpdateLogonTaskNow(const std::wstring& exePath, bool registerTask, const std::function<void(HRESULT)>& done)
{
    HRESULT result = E_FAIL;
    {
        const ComApartment apartment;
        result = registerTask ? RegisterLogonTask(exePath) : RemoveLogonTaskOf(exePath);
    }
    if (done)
        done(result);
}

}  // namespace

HRESULT RegisterLogonTask(const std::wstring& exePath)
{
    ComReference<ITaskFolder> folder;
    HRESULT result = OpenRootFolder(folder);
    if (FAILED(result))
        return result;
    const Bstr name(kLogonTaskName);
    const Bstr xml(LogonTaskXml(exePath));
    VARIANT none;
    VariantInit(&none);
    ComReference<IRegisteredTask> task;
    // The principal is the Users group that the definition names.
    result = folder->RegisterTask(name.get(), xml.get(), TASK_CREATE_OR_UPDATE, none, none, TASK_LOGON_GROUP, none,
                                  task.out());
    if (SUCCEEDED(result) && Keeper().registered)
        Keeper().registered(xml.Text());
    return result;
}

HRESULT LogonTaskRunsFile(const std::wstring& exePath, bool& runs)
{
    runs = false;
    ComReference<ITaskFolder> folder;
    ComReference<IRegisteredTask> task;
    const HRESULT result = OpenLogonTask(folder, task);
    if (SUCCEEDED(result))
        runs = TaskRunsFile(*task.get(), exePath);
    return result;
}

namespace {

// Removes the task where `removable` says so of it (empty: whatever it runs).
HRESULT RemoveLogonTaskIf(const std::function<bool(IRegisteredTask&)>& removable)
{
    ComReference<ITaskFolder> folder;
    ComReference<IRegisteredTask> task;
    const HRESULT result = OpenLogonTask(folder, task);
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return S_OK;
    if (FAILED(result) || (removable && !removable(*task.get())))
        return result;
    const Bstr name(kLogonTaskName);
    return folder->DeleteTask(name.get(), 0);
}

}  // namespace

HRESULT RemoveLogonTaskOf(const std::wstring& exePath)
{
    return RemoveLogonTaskIf([&](IRegisteredTask& task) { return TaskRunsFile(task, exePath); });
}

HRESULT RemoveLogonTaskWithin(DWORD milliseconds)
{
    // The thread may outlive the wait: it owns the result with the caller.
    const auto result = std::make_shared<std::atomic<HRESULT>>(HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    const TBoundedThread thread([result] {
        const ComApartment apartment;
        result->store(RemoveLogonTaskIf(nullptr));
    }, 0);
    if (thread.StartError() != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(thread.StartError());
    if (!thread.WaitFor(milliseconds))
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    return result->load();
}

void SetTaskXmlKeeper(TaskXmlKeeper keeper) { Keeper() = std::move(keeper); }

TLogonTaskUpdate::TLogonTaskUpdate(std::wstring exePath, bool registerTask, std::function<void(HRESULT)> done)
    : thread_([exePath = std::move(exePath), registerTask, done] { UpdateLogonTaskNow(exePath, registerTask, done); },
              kFinishMilliseconds)
{
    // No thread: the update is not made, and that is said as its result.
    if (thread_.StartError() != ERROR_SUCCESS && done)
        done(HRESULT_FROM_WIN32(thread_.StartError()));
}

bool TLogonTaskUpdate::WaitFor(DWORD milliseconds) const { return thread_.WaitFor(milliseconds); }
