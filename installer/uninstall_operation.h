// The Uninstall button: deletes the plug-in's four files from <host folder>\plugins\vimo and
// that folder when it is then empty. Without the right to remove vimo.plg it deletes nothing.
// The export folders are never touched.
#pragma once
#include <windows.h>

void uninstallPlugin(HWND owner);
