#include "settings.h"

#include <windows.h>

#include "account_folders.h"
#include "key_protection.h"
#include "module_handle.h"
#include "settings_write.h"

namespace {

constexpr DWORD kValueChars = 1024;

bool isApiKey(const wchar_t* section, const wchar_t* key) {
  return lstrcmpiW(section, L"service") == 0 && lstrcmpiW(key, L"api_key") == 0;
}

// Whether the file holds the key, and its value when it does. The profile reader hands back the
// default for a missing key, so a key present with an empty value is told apart from a missing
// one by a second read with a default that an empty value cannot equal.
bool readIfPresent(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                   std::wstring& value) {
  wchar_t buffer[kValueChars] = {};
  GetPrivateProfileStringW(section, key, L"", buffer, kValueChars, file.c_str());
  if (buffer[0] != L'\0') {
    value = buffer;
    return true;
  }
  wchar_t probe[kValueChars] = {};
  GetPrivateProfileStringW(section, key, L"-", probe, kValueChars, file.c_str());
  if (probe[0] != L'\0') return false;
  value.clear();
  return true;
}

}  // namespace

std::wstring pluginFolder() {
  wchar_t path[260] = {};
  GetModuleFileNameW(pluginModule(), path, 260);
  std::wstring text(path);
  size_t cut = text.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return L".";
  return text.substr(0, cut);
}

std::wstring machineSettingsPath() { return pluginFolder() + L"\\vimo.ini"; }

std::vector<std::wstring> settingsPlaces() {
  std::vector<std::wstring> places;
  std::wstring account = accountSettingsPath();
  if (!account.empty()) places.push_back(std::move(account));
  places.push_back(machineSettingsPath());
  return places;
}

std::wstring readSetting(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue) {
  for (const std::wstring& file : settingsPlaces()) {
    std::wstring value;
    if (!readIfPresent(file, section, key, value)) continue;
    return isApiKey(section, key) ? unprotectApiKey(value) : value;
  }
  return defaultValue;
}

int readSettingInt(const wchar_t* section, const wchar_t* key, int defaultValue) {
  for (const std::wstring& file : settingsPlaces()) {
    std::wstring ignored;
    if (!readIfPresent(file, section, key, ignored)) continue;
    return static_cast<int>(GetPrivateProfileIntW(section, key, defaultValue, file.c_str()));
  }
  return defaultValue;
}

SettingWrite writeServiceSetting(const wchar_t* key, const std::wstring& value) {
  std::wstring stored = isApiKey(L"service", key) ? protectApiKey(value) : value;
  bool keyLost = isApiKey(L"service", key) && !value.empty() && stored.empty();
  if (!writeSettingTo(accountSettingsPath(), L"service", key, stored)) {
    return SettingWrite::FileNotWritten;
  }
  return keyLost ? SettingWrite::KeyNotProtected : SettingWrite::Written;
}
