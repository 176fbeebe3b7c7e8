// The plug-in's settings: the only access to its settings files. Nothing is cached; every read
// goes to the files, so a value edited by hand counts at the next command.
//
// Two files hold settings, read key by key in this order:
//   1. the account's own vimo.ini in its roaming application data (account_folders.h), which
//      the settings dialog writes and nobody else but that account may change;
//   2. the machine's defaults, vimo.ini in the plug-in folder, written by the installer and
//      read-only for standard users.
// A key that neither holds gets the built-in default. The plug-in writes the first only.
#pragma once
#include <string>
#include <vector>

inline constexpr wchar_t kDefaultCaption[] = L"Отправить в VIMO...";
inline constexpr wchar_t kDefaultServiceUrl[] = L"http://localhost:8765";

// Folder that holds vimo.plg, without a trailing separator; "." when the path has none.
std::wstring pluginFolder();
// pluginFolder() + "\vimo.ini": the machine's defaults.
std::wstring machineSettingsPath();
// The files a key is looked for in, first place first (an unknown account folder is left out).
std::vector<std::wstring> settingsPlaces();

// A value as the profile reader returns it (at most 1023 characters) from the first place that
// holds the key, or the default when none does. service/api_key comes back with its stored form
// undone (empty when it is protected data this user cannot decrypt).
std::wstring readSetting(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue);
// A decimal integer setting from the first place that holds the key; the default when none does.
int readSettingInt(const wchar_t* section, const wchar_t* key, int defaultValue);

// What became of a write into the account's vimo.ini.
enum class SettingWrite {
  Written,
  FileNotWritten,   // the profile writer failed: the account's folder cannot be written
  KeyNotProtected,  // api_key: the key could not be protected, so an empty value was written
};
// Writes one key of section "service" into the account's file; api_key goes in its stored form.
SettingWrite writeServiceSetting(const wchar_t* key, const std::wstring& value);
