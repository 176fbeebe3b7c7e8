#include "install_operation.h"

#include <shlobj.h>

#include <string>

#include "control_text.h"
#include "host_folder.h"
#include "installer_controls.h"
#include "installer_resources.h"
#include "key_protection.h"
#include "path_checks.h"
#include "resource_file.h"
#include "settings_file.h"
#include "user_file_rights.h"
#include "win_handles.h"

namespace {

constexpr wchar_t kInstallTitle[] = L"VIMO — Установка";
constexpr wchar_t kWriteErrorTitle[] = L"VIMO — Ошибка записи";

// A failed write of a file the plug-in cannot work without, with the cause the write gave.
// Denied access is a folder this user may not write in: the manifest never asks for elevation,
// so a host under Program Files needs the installer started as administrator.
void showWriteError(HWND owner, const wchar_t* fileName, const std::wstring& folder,
                    DWORD cause) {
  std::wstring text = std::wstring(L"Не удалось записать ") + fileName;
  if (cause == ERROR_ACCESS_DENIED) {
    text += L": нет прав на запись в папку\n" + folder +
            L"\n\nЭта папка требует прав администратора. Закройте установщик, щёлкните "
            L"vimo-setup.exe правой кнопкой мыши, выберите «Запуск от имени администратора» и "
            L"повторите установку.";
  } else {
    text += L"!\nЗакройте PRO100 7 (если программа сейчас открыта) и повторите установку.";
  }
  MessageBoxW(owner, text.c_str(), kWriteErrorTitle, MB_OK | MB_ICONERROR);
}

// The plug-in appends to its log and the settings dialog rewrites the settings file, both as
// the user who runs the host; an elevated install must leave them writable for that user.
void letInstallingUserModify(const std::wstring& pluginFolder) {
  const std::wstring log = pluginFolder + L"\\vimo.log";
  UniqueHandle created(CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  created.reset();
  // without these rights the plug-in still runs; it then reports the settings it cannot save
  grantModifyRightsToInstallingUser(pluginFolder + L"\\vimo.ini");
  grantModifyRightsToInstallingUser(log);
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
    showWriteError(owner, L"vimo.plg", pluginFolder, GetLastError());
    return;
  }
  // the plug-in works without its optimizer (large exports then go up unslimmed)
  writeResourceToFile(VIMO_RESOURCE_OPTIMIZER, pluginFolder + L"\\vimo-opt.exe");

  const std::wstring address = readControlText(controls.serviceField);
  const std::wstring apiKey = readControlText(controls.apiKeyField);
  const bool oneClick = SendMessageW(controls.oneClickCheckbox, BM_GETCHECK, 0, 0) == BST_CHECKED;
  // an unwritten settings file would leave the user's address and key behind unseen
  switch (writeInstalledSettings(pluginFolder + L"\\vimo.ini", oneClick, address, apiKey,
                                 protectApiKey)) {
    case SettingsWrite::written: break;
    case SettingsWrite::keyNotProtected:
      MessageBoxW(owner,
                  L"Не удалось зашифровать API-ключ для текущего пользователя Windows.\n"
                  L"Файл настроек vimo.ini не записан, ключ не сохранён. Повторите установку.",
                  kInstallTitle, MB_OK | MB_ICONERROR);
      return;
    case SettingsWrite::fileFailed:
      showWriteError(owner, L"vimo.ini", pluginFolder, GetLastError());
      return;
  }
  letInstallingUserModify(pluginFolder);

  createExportFolder();
  SetWindowTextW(controls.statusLine, L"Статус: Плагин VIMO успешно установлен!");
  std::wstring done = L"Плагин VIMO успешно установлен в:\n" + pluginFolder +
                      L"\n\nПерезапустите PRO100 7 и используйте:\nФайл → Экспорт → Отправить в VIMO...";
  MessageBoxW(owner, done.c_str(), L"VIMO — Установка завершена", MB_OK | MB_ICONINFORMATION);
}
