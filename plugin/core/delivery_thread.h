// Runs a delivery step (optimize, pack, upload, push) on a thread of its own while the host's
// UI thread keeps handling messages: the host's window is disabled meanwhile, as under a modal
// dialog, a progress window with Cancel appears when the step takes a while, and a quit or the
// end of the Windows session cancels it.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "delivery_control.h"

// The host's window: the foreground window if this process owns it, else the first visible
// top-level window of this process, else none.
HWND findHostWindow();

// The progress window waits this long before it shows, so a quick delivery shows nothing.
inline constexpr DWORD kProgressDelayMs = 400;
// The progress window is brought up to date this often.
inline constexpr DWORD kProgressRefreshMs = 100;
// After a cancel, how long the UI thread waits for the work to return before the command ends
// without it. A WinHTTP step returns at once (its request is abandoned, not waited for); a
// child is ended and waited for.
inline constexpr DWORD kCancelGraceMs = 800;

// Runs work on the delivering thread and returns when it has returned (true), or when the user
// cancelled it (false). The work is handed the delivery's control, which it passes to its
// steps so that they can be cancelled; it must own everything it touches (capture by value,
// results through shared state), since after a cancel it may outlive this call by up to its own
// time-outs. hostWindow is disabled until the call returns and enabled again before it does.
// The plug-in's library is pinned from the first call on (module_pin.h).
bool runOffUiThread(HWND hostWindow, const std::wstring& modelName,
                    std::function<void(DeliveryControl&)> work);
