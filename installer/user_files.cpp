/*
 * Writes the settings first; once that succeeds, makes sure the log exists and grants rights on
 * both files, without reporting a failure of these later steps.
 */
#include "user_files.h"

#include <windows.h>

#include "win_handles.h"

UserFilesWrite writeUserFiles(const std::wstring& pluginFolder, const SettingsFields& fields,
                              const InstallAccounts& accounts, const KeyProtection& protect,
                              const DaclApplier& apply) {
  // An empty key never counts as left out, even when the two accounts differ.
  const bool keyLeft = !fields.apiKey.empty() && !accounts.sameAccount();
  const std::wstring apiKey = keyLeft ? std::wstring() : fields.apiKey;
  const SettingsWrite settings = writeInstalledSettings(
      pluginFolder + L"\\vimo.ini", fields.oneClick, fields.serviceAddress, apiKey, protect);
  if (settings != SettingsWrite::written) return {settings, false};

  const std::wstring log = pluginFolder + L"\\vimo.log";
  // OPEN_ALWAYS keeps the contents of an existing log; the file has to exist before its access
  // list can be read below.
  UniqueHandle created(CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  created.reset();
  // without these rights the plug-in still runs; it then reports the settings it cannot save
  PSID user = const_cast<BYTE*>(accounts.interactive.data());
  grantModifyRights(pluginFolder + L"\\vimo.ini", user, apply);
  grantModifyRights(log, user, apply);
  return {settings, keyLeft};
}
