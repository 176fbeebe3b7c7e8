// The log line for support when a network step of a delivery fails: which step, and the Windows
// error code, so that a refused certificate can be told from a refused connection. It carries
// nothing else: no address, no header, no key.
#pragma once
#include <windows.h>

// "Cloud upload failed at <step>: WinHTTP error <code>"
void logUploadFailure(const wchar_t* step, DWORD error);
// "Bridge push failed at <step>: WinHTTP error <code>"
void logPushFailure(const wchar_t* step, DWORD error);
