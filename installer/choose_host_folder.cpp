/*
 * Runs the shell's folder picker over the owner window and copies the picked path into the folder
 * field, which a cancel leaves as it was.
 */
#include "choose_host_folder.h"

#include <shlobj.h>

#include "installer_controls.h"

void chooseHostFolder(HWND owner) {
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.lpszTitle = L"Выберите папку, в которой находится PRO100.exe";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (!chosen) return;  // cancelled
  wchar_t path[MAX_PATH] = {};
  if (SHGetPathFromIDListW(chosen, path)) SetWindowTextW(GetDlgItem(owner, kFolderField), path);
  // the shell allocated this item list; the caller has to free it
  CoTaskMemFree(chosen);
}
