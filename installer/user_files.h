// The settings file and the log of an installed plug-in: written by the installer, changed
// later by the plug-in as the account that runs the host.
#pragma once
#include <string>

#include "interactive_user.h"
#include "settings_file.h"
#include "user_file_rights.h"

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

// Writes vimo.ini from the fields, makes an empty vimo.log when there is none, and gives the
// interactive account Modify rights on both. When that account is not the installer's own, the
// key is not stored, since data protection binds it to the installer's account; the plug-in then
// asks for it at the first export. Nothing but vimo.ini is touched when its write fails.
UserFilesWrite writeUserFiles(const std::wstring& pluginFolder, const SettingsFields& fields,
                              const InstallAccounts& accounts, const KeyProtection& protect,
                              const DaclApplier& apply = applyDacl);
