// The installer's one window, class VIMOInstallerWindow: fixed size, centred on the screen.
#pragma once
#include <windows.h>

inline constexpr wchar_t kMainWindowClass[] = L"VIMOInstallerWindow";

bool registerMainWindowClass(HINSTANCE instance);
// Null when the window cannot be made.
HWND createMainWindow(HINSTANCE instance);
