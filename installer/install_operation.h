// The Install button: writes the plug-in, the optimizer and a fresh vimo.ini into
// <host folder>\plugins\vimo, an empty vimo.log when there is none, gives the account signed in
// at the desktop modify rights on those two, and makes the export folder in Documents.
#pragma once
#include <windows.h>

// Runs on the window's thread; every message box is owned by the main window.
void installPlugin(HWND owner);
