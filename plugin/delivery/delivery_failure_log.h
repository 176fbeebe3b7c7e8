// The log line for support when a network step of a delivery fails: which step, and the Windows
// error code, so that a refused certificate can be told from a refused connection. It carries
// nothing else: no address, no header, no key.
#pragma once
#include <windows.h>

class DeliveryControl;

// "Cloud upload failed at <step>: WinHTTP error <code>"
void logUploadFailure(const DeliveryControl* control, const wchar_t* step, DWORD error);
// "Bridge push failed at <step>: WinHTTP error <code>"
void logPushFailure(const DeliveryControl* control, const wchar_t* step, DWORD error);
// "Cloud upload: archive sent, no answer (<step>: WinHTTP error <code>)": the whole archive went
// out and no status came back, so the service may have the model.
void logUploadUnanswered(const DeliveryControl* control, const wchar_t* step, DWORD error);
