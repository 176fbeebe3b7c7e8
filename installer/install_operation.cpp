#include "install_operation.h"

#include <shlobj.h>

#include <string>

#include "control_text.h"
#include "host_folder.h"
#include "installer_controls.h"
#include "installer_resources.h"
#include "path_checks.h"
#include "resource_file.h"
#include "settings_file.h"

namespace {

constexpr wchar_t kInstallTitle[] = L"VIMO — Установка";
constexpr wchar_t kWriteErrorTitle[] = L"VIMO — Ошибка записи";

// A failed write of a file the plug-in cannot work without.
void showWriteError(HWND owner, const wchar_t* fileName) {
  std::wstring text = std::wstring(L"Не удалось записать ") + fileName +
                      L"!\nЗакройте PRO100 7 (если программа сейчас открыта) и повторите установку.";
  MessageBoxW(owner, text.c_str(), kWriteErrorTitle, MB_OK | MB_ICONERROR);
}

void createExportFolder() {
  wchar_t documents[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) < 0) return;
  std::wstring folder = std::wstring(documents) + L"\\VIMO_Экспорт";
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
}

}  // namespace

void installPlugin(HWND owner) {
  const InstallerControls controls = controlsOf(owner);
  const std::wstring host = trimTrailingSeparators(readControlText(controls.folderField));
  if (host.empty() || !isExistingFolder(host)) {
    MessageBoxW(owner, L"Укажите существующую папку с установленной PRO100 7.", kInstallTitle,
                MB_OK | MB_ICONWARNING);
    return;
  }
  if (!isExistingFile(host + L"\\PRO100.exe")) {
    int answer = MessageBoxW(owner,
                             L"В выбранной папке не найден файл PRO100.exe.\n"
                             L"Всё равно установить плагин в подпапку plugins\\vimo?",
                             kInstallTitle, MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES) return;
  }

  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  SHCreateDirectoryExW(nullptr, pluginFolder.c_str(), nullptr);  // it may exist already
  if (!writeResourceToFile(VIMO_RESOURCE_PLUGIN, pluginFolder + L"\\vimo.plg")) {
    showWriteError(owner, L"vimo.plg");
    return;
  }
  // the plug-in works without its optimizer (large exports then go up unslimmed)
  writeResourceToFile(VIMO_RESOURCE_OPTIMIZER, pluginFolder + L"\\vimo-opt.exe");

  const std::wstring address = readControlText(controls.serviceField);
  const std::wstring apiKey = readControlText(controls.apiKeyField);
  const bool oneClick = SendMessageW(controls.oneClickCheckbox, BM_GETCHECK, 0, 0) == BST_CHECKED;
  // an unwritten settings file would leave the user's address and key behind unseen
  if (!writeSettingsFile(pluginFolder + L"\\vimo.ini", buildSettingsText(oneClick, address, apiKey))) {
    showWriteError(owner, L"vimo.ini");
    return;
  }

  createExportFolder();
  SetWindowTextW(controls.statusLine, L"Статус: Плагин VIMO успешно установлен!");
  std::wstring done = L"Плагин VIMO успешно установлен в:\n" + pluginFolder +
                      L"\n\nПерезапустите PRO100 7 и используйте:\nФайл → Экспорт → Отправить в VIMO...";
  MessageBoxW(owner, done.c_str(), L"VIMO — Установка завершена", MB_OK | MB_ICONINFORMATION);
}
