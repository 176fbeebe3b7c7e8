// Hidden child processes of the cloud delivery (optimizer, tar, PowerShell) and the
// optimization step that runs the optimizer on a large OBJ before it is packed.
#pragma once
#include <windows.h>

#include <string>

class DeliveryControl;

// Every child of the plug-in gets this long before it is terminated.
inline constexpr DWORD kChildTimeLimitMs = 120000;
// How long a terminated child is given to be gone.
inline constexpr DWORD kTerminationWaitMs = 5000;

// Starts commandLine without a window, in workingFolder (empty: the host's current folder),
// and waits up to timeLimitMs. True only when the child was created, ended in time and exited
// with code 0. A child still running at the limit is terminated with exit code 1, and the
// call returns once it has ended (or after kTerminationWaitMs more). A cancel of control (when
// given, delivery_control.h) ends the child in the same way, at once.
bool runHidden(const std::wstring& commandLine, const std::wstring& workingFolder,
               DWORD timeLimitMs = kChildTimeLimitMs, DeliveryControl* control = nullptr);

// The same, with the program given by its full path, so that no search order is consulted;
// commandLine is passed to the child unchanged (its first token is only the child's argv[0]).
bool runHiddenProgram(const std::wstring& programPath, const std::wstring& commandLine,
                      const std::wstring& workingFolder, DWORD timeLimitMs = kChildTimeLimitMs,
                      DeliveryControl* control = nullptr);

// Windows PowerShell, relative to the system folder.
inline constexpr wchar_t kWindowsPowerShell[] = L"WindowsPowerShell\\v1.0\\powershell.exe";

// GetSystemDirectoryW + "\" + relativePath: where Windows keeps its own programs; empty when
// the system folder cannot be read.
std::wstring systemProgramPath(const std::wstring& relativePath);

// Optimizes exportFolder\modelName.obj in place with vimo-opt.exe from the plug-in folder when
// the OBJ is larger than 12 MiB, unless the setting export/optimize is 0. Every failure leaves the exported OBJ as it was, and the
// optimizer's temporary output never outlives the call.
void optimizeObj(const std::wstring& exportFolder, const std::wstring& modelName,
                 DWORD timeLimitMs = kChildTimeLimitMs, DeliveryControl* control = nullptr);

// An OBJ of exactly this many bytes is left alone.
inline constexpr unsigned long long kOptimizeThresholdBytes = 12582912ULL;
