/*
 * Looks the handles up by id on each call and caches none.
 */
#include "installer_controls.h"

InstallerControls controlsOf(HWND mainWindow) {
  // positional: keep the order of the struct's fields
  return {GetDlgItem(mainWindow, kFolderField), GetDlgItem(mainWindow, kServiceField),
          GetDlgItem(mainWindow, kApiKeyField), GetDlgItem(mainWindow, kOneClickCheckbox),
          GetDlgItem(mainWindow, kStatusLine)};
}
