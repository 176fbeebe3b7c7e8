// What the delivery tests read off the plug-in's progress window.
#pragma once
#include <windows.h>

#include <string>

// The progress window of this process; null when none is open.
HWND findProgressWindow();
// The text of one of its controls.
std::wstring controlText(HWND window, int id);
// Waits until the progress window shows that step; null when it does not in time.
HWND waitForStep(const std::wstring& step, DWORD timeoutMs);
