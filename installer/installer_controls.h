// The installer window's controls: their ids and the handles that Install and Uninstall read.
#pragma once
#include <windows.h>

enum ControlId : int {
  kFolderField = 1001,
  kBrowseButton = 1002,
  kServiceField = 1003,
  kApiKeyField = 1004,
  kOneClickCheckbox = 1005,
  kInstallButton = 1006,
  kUninstallButton = 1007,
  kStatusLine = 1008,
};

// The field values live only in the controls; this is how the operations reach them.
struct InstallerControls {
  HWND folderField;
  HWND serviceField;
  HWND apiKeyField;
  HWND oneClickCheckbox;
  HWND statusLine;
};

// The controls of the main window, found through their ids.
InstallerControls controlsOf(HWND mainWindow);
