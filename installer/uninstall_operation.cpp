#include "uninstall_operation.h"

#include <string>

#include "control_text.h"
#include "host_folder.h"
#include "installer_controls.h"
#include "path_checks.h"

namespace {
constexpr wchar_t kUninstallTitle[] = L"VIMO — Удаление";
}

void uninstallPlugin(HWND owner) {
  const InstallerControls controls = controlsOf(owner);
  const std::wstring host = trimTrailingSeparators(readControlText(controls.folderField));
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  if (!isExistingFolder(pluginFolder)) {
    MessageBoxW(owner, L"Плагин VIMO в этой папке PRO100 не найден.", kUninstallTitle,
                MB_OK | MB_ICONINFORMATION);
    return;
  }

  // each file on its own: one that stays (held open, no right) does not keep the others
  for (const wchar_t* name : {L"\\vimo.plg", L"\\vimo.ini", L"\\vimo.log", L"\\vimo-opt.exe"}) {
    DeleteFileW((pluginFolder + name).c_str());
  }
  RemoveDirectoryW(pluginFolder.c_str());  // only succeeds when nothing of the user's is left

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
