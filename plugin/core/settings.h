// vimo.ini beside the plug-in library: the only access to the settings file. Nothing is cached;
// every read goes to the file, so a value edited by hand counts at the next command.
#pragma once
#include <string>

inline constexpr wchar_t kDefaultCaption[] = L"Отправить в VIMO...";
inline constexpr wchar_t kDefaultServiceUrl[] = L"http://localhost:8765";

// Folder that holds vimo.plg, without a trailing separator; "." when the path has none.
std::wstring pluginFolder();
// pluginFolder() + "\vimo.ini".
std::wstring settingsPath();
// A value as the profile reader returns it (at most 1023 characters), or the default when the
// file, section or key is missing. service/api_key comes back with its stored form undone
// (empty when it is protected data this user cannot decrypt).
std::wstring readSetting(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue);
// A decimal integer setting; the default when missing.
int readSettingInt(const wchar_t* section, const wchar_t* key, int defaultValue);

// What became of a write into vimo.ini.
enum class SettingWrite {
  Written,
  FileNotWritten,   // the profile writer failed, e.g. no rights on the file
  KeyNotProtected,  // api_key: the key could not be protected, so an empty value was written
};
// Writes one key of section "service"; api_key goes in its stored form.
SettingWrite writeServiceSetting(const wchar_t* key, const std::wstring& value);
