// The guard service's process: it hands its main thread to the Service
// Control Manager, which runs the service in it until it stops.
#pragma once

// The process's exit code: the service's own once it has stopped (0, or
// the error that stopped it), or the error when the process was not
// started by the Service Control Manager.
int RunGuardService();
