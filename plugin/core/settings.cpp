#include "settings.h"

#include <windows.h>

#include "key_protection.h"
#include "module_handle.h"

namespace {
bool isApiKey(const wchar_t* section, const wchar_t* key) {
  return lstrcmpiW(section, L"service") == 0 && lstrcmpiW(key, L"api_key") == 0;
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

std::wstring settingsPath() { return pluginFolder() + L"\\vimo.ini"; }

std::wstring readSetting(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue) {
  wchar_t buffer[1024] = {};
  GetPrivateProfileStringW(section, key, defaultValue, buffer, 1024, settingsPath().c_str());
  std::wstring value(buffer);
  if (isApiKey(section, key)) return unprotectApiKey(value);
  return value;
}

int readSettingInt(const wchar_t* section, const wchar_t* key, int defaultValue) {
  return static_cast<int>(GetPrivateProfileIntW(section, key, defaultValue, settingsPath().c_str()));
}

void writeServiceSetting(const wchar_t* key, const std::wstring& value) {
  std::wstring stored = isApiKey(L"service", key) ? protectApiKey(value) : value;
  WritePrivateProfileStringW(L"service", key, stored.c_str(), settingsPath().c_str());
}
