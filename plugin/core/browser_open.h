// Opening an address in the user's browser.
#pragma once
#include <windows.h>

#include <string>

// The shell's open of an address: ShellExecuteExW "open" with SEE_MASK_NOASYNC, so that the
// call has finished its work when it returns. True when the shell took the address.
bool shellOpen(const std::wstring& address);

// How long a command waits for the shell's open on a thread of its own.
inline constexpr DWORD kShellThreadWaitMs = 10000;

// Opens the address with COM initialised as the shell requires: on the calling thread when it
// is or can be made single-threaded (a thread the host set up for COM keeps its own setting);
// from a thread already in the multithreaded apartment, on a short-lived single-threaded thread
// of its own, waited for at most waitMs. True when the shell took the address in time. Tests
// replace open, to see where it runs, and waitMs.
bool openInBrowser(const std::wstring& address, bool (*open)(const std::wstring&) = shellOpen,
                   DWORD waitMs = kShellThreadWaitMs);
