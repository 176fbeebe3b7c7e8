/*
 * Locates vimo.ini from the library's own path and passes reads and writes to the Windows profile
 * functions. The service/api_key pair takes a detour both ways: its stored form is undone after a
 * read and made before a write.
 */
#include "settings.h"

#include <windows.h>

#include "key_protection.h"
#include "module_handle.h"

namespace {
// The profile functions match names without regard to case, so this test must too; otherwise
// "API_KEY" would reach the same entry but skip the protection.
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

namespace {
// The profile writer creates a missing file as 8-bit ANSI text, which cannot hold a Cyrillic
// address; starting it as UTF-16 (FF FE) keeps every character.
void createUnicodeFileIfMissing(const std::wstring& path) {
  // CREATE_NEW fails when the file exists, so present settings are neither truncated nor given a
  // second mark.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  static const BYTE kBom[2] = {0xFF, 0xFE};
  DWORD written = 0;
  WriteFile(file, kBom, sizeof kBom, &written, nullptr);
  // The handle was opened without sharing, so it must be closed before the profile writer opens
  // the file.
  CloseHandle(file);
}
}  // namespace

SettingWrite writeServiceSetting(const wchar_t* key, const std::wstring& value) {
  std::wstring stored = isApiKey(L"service", key) ? protectApiKey(value) : value;
  // Clearing the key on purpose also stores an empty value; only a non-empty key that came back
  // empty counts as lost.
  bool keyLost = isApiKey(L"service", key) && !value.empty() && stored.empty();
  std::wstring path = settingsPath();
  createUnicodeFileIfMissing(path);
  if (!WritePrivateProfileStringW(L"service", key, stored.c_str(), path.c_str()))
    return SettingWrite::FileNotWritten;
  return keyLost ? SettingWrite::KeyNotProtected : SettingWrite::Written;
}
