// The Uninstall button: deletes the plug-in's four files from <host folder>\plugins\vimo and
// that folder when it is then empty, and the running account's own vimo.ini and vimo.log with
// their VIMO folders when those are then empty. Without the right to remove vimo.plg it deletes
// nothing. Other accounts' files and the export folders are never touched.
#pragma once
#include <windows.h>

void uninstallPlugin(HWND owner);
