#include "uninstall_operation.h"

#include <string>

#include "account_folders.h"
#include "control_text.h"
#include "host_folder.h"
#include "installed_message.h"
#include "installer_controls.h"
#include "path_checks.h"
#include "session_account.h"

namespace {

constexpr wchar_t kUninstallTitle[] = L"VIMO — Удаление";

// The library goes first, through a move aside in its folder: a move is refused exactly where a
// delete would be for lack of rights, while DeleteFileW may report success for a refused delete
// (Wine) and reports a library loaded by the host as denied too (Windows). False only when the
// move was refused for lack of rights; a library held open or loaded simply stays.
bool removeLibraryUnlessRefused(const std::wstring& library) {
  const std::wstring aside = library + L".removing";
  if (!MoveFileExW(library.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (GetLastError() == ERROR_ACCESS_DENIED) return false;
    DeleteFileW(library.c_str());
    return true;
  }
  DeleteFileW(aside.c_str());
  if (isExistingFile(aside)) MoveFileExW(aside.c_str(), library.c_str(), MOVEFILE_REPLACE_EXISTING);
  return true;
}

// The running account's own settings and log with their VIMO folders when nothing else is left
// in them. Other accounts' profiles are not this account's to change.
void removeAccountFiles() {
  for (const std::wstring& file : {accountSettingsPath(), accountLogPath()}) {
    if (!file.empty()) DeleteFileW(file.c_str());
  }
  for (const std::wstring& folder : {accountSettingsFolder(), accountLogFolder()}) {
    if (!folder.empty()) RemoveDirectoryW(folder.c_str());
  }
}

}  // namespace

void uninstallPlugin(HWND owner) {
  const InstallerControls controls = controlsOf(owner);
  const std::wstring host = trimTrailingSeparators(readControlText(controls.folderField));
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  if (!isExistingFolder(pluginFolder)) {
    MessageBoxW(owner, L"Плагин VIMO в этой папке PRO100 не найден.", kUninstallTitle,
                MB_OK | MB_ICONINFORMATION);
    return;
  }

  // without the right to remove the library nothing goes: the settings and the log would be
  // lost while the plug-in stays
  if (!removeLibraryUnlessRefused(pluginFolder + L"\\vimo.plg")) {
    const std::wstring text = uninstallRefusedText(pluginFolder, installerIsElevated());
    MessageBoxW(owner, text.c_str(), kUninstallTitle, MB_OK | MB_ICONERROR);
    return;
  }
  // each file on its own: one that stays (held open, no right) does not keep the others
  for (const wchar_t* name : {L"\\vimo.ini", L"\\vimo.log", L"\\vimo-opt.exe"}) {
    DeleteFileW((pluginFolder + name).c_str());
  }
  RemoveDirectoryW(pluginFolder.c_str());  // only succeeds when nothing of the user's is left
  removeAccountFiles();

  // the library alone decides: while the host has it loaded the plug-in is still installed
  if (isExistingFile(pluginFolder + L"\\vimo.plg")) {
    MessageBoxW(owner, L"Не удалось удалить vimo.plg — сначала закройте PRO100 7.", kUninstallTitle,
                MB_OK | MB_ICONERROR);
    return;
  }
  SetWindowTextW(controls.statusLine, L"Статус: Плагин VIMO удалён.");
  MessageBoxW(owner, L"Плагин VIMO успешно удалён из PRO100.", kUninstallTitle,
              MB_OK | MB_ICONINFORMATION);
}
