#include "install_operation.h"

#include <shlobj.h>

#include <string>

#include "control_text.h"
#include "host_folder.h"
#include "installed_message.h"
#include "installer_controls.h"
#include "account_folders.h"
#include "installer_resources.h"
#include "key_protection.h"
#include "path_checks.h"
#include "resource_file.h"
#include "session_account.h"
#include "settings_file.h"
#include "user_files.h"

namespace {

constexpr wchar_t kInstallTitle[] = L"VIMO — Установка";
constexpr wchar_t kWriteErrorTitle[] = L"VIMO — Ошибка записи";

// A failed write of a file the plug-in cannot work without, with the cause the write gave.
void showWriteError(HWND owner, const wchar_t* fileName, const std::wstring& folder,
                    DWORD cause) {
  const std::wstring text =
      writeErrorText(fileName, folder, cause == ERROR_ACCESS_DENIED, installerIsElevated());
  MessageBoxW(owner, text.c_str(), kWriteErrorTitle, MB_OK | MB_ICONERROR);
}

// The plug-in folder and the "plugins" folder above it, made when missing. A host folder this
// user may not write in refuses them (Windows: access denied; Wine: path not found); whatever
// part of the two this run made is then removed again.
class PluginFolderCreation {
 public:
  PluginFolderCreation(const std::wstring& host, const std::wstring& pluginFolder)
      : plugins_(host + L"\\plugins"),
        pluginFolder_(pluginFolder),
        hadPlugins_(isExistingFolder(plugins_)),
        hadPluginFolder_(isExistingFolder(pluginFolder)),
        result_(SHCreateDirectoryExW(nullptr, pluginFolder.c_str(), nullptr)) {}

  // Whether the folder was refused, given the error of the first write into it: denied
  // outright, or a failed creation after which the write found no folder.
  bool refused(DWORD writeError) const {
    const bool failed =
        result_ != ERROR_SUCCESS && result_ != ERROR_ALREADY_EXISTS && result_ != ERROR_FILE_EXISTS;
    return result_ == ERROR_ACCESS_DENIED || (failed && writeError == ERROR_PATH_NOT_FOUND);
  }
  void undo() const {
    if (!hadPluginFolder_) RemoveDirectoryW(pluginFolder_.c_str());
    if (!hadPlugins_) RemoveDirectoryW(plugins_.c_str());
  }

 private:
  std::wstring plugins_, pluginFolder_;
  bool hadPlugins_, hadPluginFolder_;
  int result_;
};

std::wstring documentsFolder() {
  wchar_t documents[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) < 0) return L"";
  return documents;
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
  const PluginFolderCreation creation(host, pluginFolder);  // the folder may exist already
  if (!writeResourceToFile(VIMO_RESOURCE_PLUGIN, pluginFolder + L"\\vimo.plg")) {
    const DWORD cause = GetLastError();
    if (creation.refused(cause)) {
      creation.undo();
      showWriteError(owner, L"vimo.plg", pluginFolder, ERROR_ACCESS_DENIED);
    } else {
      showWriteError(owner, L"vimo.plg", pluginFolder, cause);
    }
    return;
  }
  // the plug-in works without its optimizer (large exports then go up unslimmed)
  writeResourceToFile(VIMO_RESOURCE_OPTIMIZER, pluginFolder + L"\\vimo-opt.exe");

  SettingsFields fields;
  fields.serviceAddress = readControlText(controls.serviceField);
  fields.apiKey = readControlText(controls.apiKeyField);
  fields.oneClick = SendMessageW(controls.oneClickCheckbox, BM_GETCHECK, 0, 0) == BST_CHECKED;
  // the key and the export folder belong in the profile of the account that runs the host; an
  // installer running as another account cannot reach that profile
  const bool forSessionAccount = isSameAccount(sessionAccount(), installerAccount());
  // an unwritten settings file would leave the user's address and key behind unseen
  const UserFilesWrite userFiles = writeUserFiles(pluginFolder, fields, forSessionAccount,
                                                  accountSettingsPath(), protectApiKey);
  switch (userFiles.settings) {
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
    case SettingsWrite::accountFileFailed:
      showWriteError(owner, L"vimo.ini", accountSettingsFolder(), GetLastError());
      return;
  }
  makeExportFolder(documentsFolder(), forSessionAccount);
  SetWindowTextW(controls.statusLine, L"Статус: Плагин VIMO успешно установлен!");
  const std::wstring done = installedText(pluginFolder, userFiles.keyLeftForFirstExport);
  MessageBoxW(owner, done.c_str(), L"VIMO — Установка завершена", MB_OK | MB_ICONINFORMATION);
}
