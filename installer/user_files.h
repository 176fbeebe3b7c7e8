// The settings an install leaves: the machine's defaults in the plug-in folder for everyone who
// runs the host, and the typed address and key in the account's own settings file and the export
// folder in its Documents when the installer runs as the account that will run the host.
#pragma once
#include <string>

#include "settings_file.h"

struct SettingsFields {
  bool oneClick;
  std::wstring serviceAddress;
  std::wstring apiKey;
};

struct UserFilesWrite {
  SettingsWrite settings;
  // a typed key was left out: it can only be protected for the account that runs the host
  bool keyLeftForFirstExport;
};

// Takes back the rights earlier versions gave on the plug-in folder's vimo.ini and vimo.log and
// deletes that old log, then writes the machine's vimo.ini from the fields without a key. When
// the installer is the session's account, the address and the protected key also go into
// accountSettingsFile, where they win over what the plug-in's settings dialog saved before;
// otherwise no key is stored anywhere. Nothing is written when the key cannot be protected.
UserFilesWrite writeUserFiles(const std::wstring& pluginFolder, const SettingsFields& fields,
                              bool installerIsSessionAccount,
                              const std::wstring& accountSettingsFile,
                              const KeyProtection& protect);

// Makes <documents>\VIMO_Экспорт, where the plug-in exports by default, only when the installer
// is the session's account: another account's Documents is not where the host's user looks.
// Nothing for an empty documents path (the folder could not be found).
void makeExportFolder(const std::wstring& documents, bool installerIsSessionAccount);
