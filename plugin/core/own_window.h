// Windows of this process: the plug-in owns or disables the host's windows, never another
// program's.
#pragma once
#include <windows.h>

// The foreground window when this process owns it, else null.
inline HWND ownForegroundWindow() {
  HWND foreground = GetForegroundWindow();
  DWORD process = 0;
  if (!foreground || !GetWindowThreadProcessId(foreground, &process)) return nullptr;
  return process == GetCurrentProcessId() ? foreground : nullptr;
}
