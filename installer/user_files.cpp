/*
 * Carries out the file steps of an install in a fixed order: protect the key, clear old rights and
 * the old log, write the machine's file, then the account's. The first failed write or protection
 * returns at once, and steps already done are not undone.
 */
#include "user_files.h"

#include <windows.h>
#include <shlobj.h>

#include "inherited_rights.h"
#include "settings_write.h"

UserFilesWrite writeUserFiles(const std::wstring& pluginFolder, const SettingsFields& fields,
                              bool installerIsSessionAccount,
                              const std::wstring& accountSettingsFile,
                              const KeyProtection& protect) {
  // Reported only on full success; every failure returns false for it.
  const bool keyLeft = !fields.apiKey.empty() && !installerIsSessionAccount;
  std::wstring storedKey;
  if (installerIsSessionAccount && !fields.apiKey.empty()) {
    storedKey = protect(fields.apiKey);
    if (storedKey.empty()) return {SettingsWrite::keyNotProtected, false};
  }

  const std::wstring machineFile = pluginFolder + L"\\vimo.ini";
  const std::wstring oldLog = pluginFolder + L"\\vimo.log";
  // CREATE_ALWAYS keeps a file's access list, so the old grants must be taken back first
  resetToInheritedRights(machineFile);
  resetToInheritedRights(oldLog);
  DeleteFileW(oldLog.c_str());
  // The key passed is empty, so protect is not called here and only a file failure can stop the
  // install.
  const SettingsWrite machine = writeInstalledSettings(machineFile, fields.oneClick,
                                                       fields.serviceAddress, L"", protect);
  if (machine != SettingsWrite::written) return {machine, false};

  if (installerIsSessionAccount) {
    const std::wstring address = installedServiceAddress(fields.serviceAddress);
    // Empty fields are written too: the address as the default, the key as empty text. If the
    // address fails, the key is not tried.
    if (!writeSettingTo(accountSettingsFile, L"service", L"url", address) ||
        !writeSettingTo(accountSettingsFile, L"service", L"api_key", storedKey))
      return {SettingsWrite::accountFileFailed, false};
  }
  return {SettingsWrite::written, keyLeft};
}

void makeExportFolder(const std::wstring& documents, bool installerIsSessionAccount) {
  if (!installerIsSessionAccount || documents.empty()) return;
  // The result is ignored, so an existing folder or a failure does not affect the install.
  SHCreateDirectoryExW(nullptr, (documents + L"\\VIMO_Экспорт").c_str(), nullptr);
}
