// The Install button: writes the plug-in, the optimizer and the machine's vimo.ini (without a
// key) into <host folder>\plugins\vimo. When the installer runs as the session's account, the
// address and the key also go into that account's own vimo.ini, and the export folder is made
// in its Documents.
#pragma once
#include <windows.h>

// Runs on the window's thread; every message box is owned by the main window.
void installPlugin(HWND owner);
