#include "service/ServiceSetup.h"

#include "rtl/SysUtils.h"
#include "rtl/TestSeam.h"
#include "service/ServiceNames.h"
#include "service/ServiceRegistration.h"
#include "watch/SettingsKeyAccess.h"

#include <utility>

const wchar_t* const kInstallServiceArgument = L"/install-service";
const wchar_t* const kStopServiceArgument = L"/stop-service";
const wchar_t* const kStartServiceArgument = L"/start-service";
const wchar_t* const kRemoveServiceArgument = L"/remove-service";

namespace {

TestSeam<GuardServiceUpdater>& UpdaterSeam()
{
    static TestSeam<GuardServiceUpdater> seam;
    return seam;
}

int InstallService(const std::wstring& exePath, bool safe)
{
    const DWORD result = UpdateGuardService(kServiceName, exePath, safe);
    if (result != ERROR_SUCCESS)
        return static_cast<int>(result);
    if (!safe)
        return kUnsafeLocationExitCode;
    return static_cast<int>(StartServiceAndWait(kServiceName, kServiceStartMilliseconds));
}

}  // namespace

std::optional<int> RunServiceSetupCommand(const std::wstring& argument, const LocationCheck& locationIsSafe)
{
    const auto is = [&](const wchar_t* name) { return lstrcmpiW(argument.c_str(), name) == 0; };
    if (is(kInstallServiceArgument)) {
        // The setup runs this once the files are in place: the settings
        // key, made now if missing, is the administrators' alone from the
        // start, whether the service can be registered or not.
        KeepSettingsKeyAdminOnly();
        const std::wstring exePath = ExpandFileName(ParamStr(0));
        return InstallService(exePath, locationIsSafe(exePath));
    }
    if (is(kStopServiceArgument))
        return static_cast<int>(StopServiceAndWait(kServiceName, kServiceStopMilliseconds));
    if (is(kStartServiceArgument)) {
        // The setup's way back when it could not replace the file: the
        // service it stopped runs the old file again. None registered is
        // nothing to start.
        const DWORD result = StartServiceAndWait(kServiceName, kServiceStartMilliseconds);
        return result == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : static_cast<int>(result);
    }
    if (is(kRemoveServiceArgument))
        return static_cast<int>(RemoveService(kServiceName, kServiceStopMilliseconds));
    return std::nullopt;
}

DWORD UpdateGuardService(const std::wstring& name, const std::wstring& exePath, bool safe)
{
    if (safe)
        return RegisterService(name, exePath);
    return RemoveServiceOf(name, exePath, kServiceStopMilliseconds);
}

DWORD UpdateGuardServiceAtStartup(const std::wstring& exePath, bool safe)
{
    DWORD result = ERROR_SUCCESS;
    UpdaterSeam().With([&](const GuardServiceUpdater& updater) {
        result = updater ? updater(exePath, safe) : UpdateGuardService(kServiceName, exePath, safe);
    });
    return result;
}

void SetGuardServiceUpdater(GuardServiceUpdater updater) { UpdaterSeam().Set(std::move(updater)); }
