/*
 * Assembles the ini text in memory, then writes it out as UTF-16 after a byte-order mark. Both
 * text builders share one template function, which takes the key already in stored form. An
 * install settles the key's protection before the file is opened, so a key that cannot be
 * protected leaves an existing file untouched.
 */
#include "settings_file.h"

#include <windows.h>

#include "key_protection.h"
#include "settings.h"
#include "win_handles.h"

namespace {

std::wstring settingsTextWithStoredKey(bool oneClick, const std::wstring& serviceAddress,
                                       const std::wstring& storedKey) {
  std::wstring text =
      L"; Настройки плагина VIMO для PRO100 7 (x64)\r\n"
      L"[plugin]\r\n"
      L"caption=Отправить в VIMO...\r\n"
      L"\r\n"
      L"[export]\r\n"
      L"auto_confirm_options=";
  text += oneClick ? L"1" : L"0";
  // The leading CR LF ends the auto_confirm_options line; output_root is left empty.
  text += L"\r\noutput_root=\r\n\r\n[service]\r\nurl=";
  text += installedServiceAddress(serviceAddress);
  text += L"\r\napi_key=";
  text += storedKey;
  text += L"\r\n";
  return text;
}

bool writeAll(HANDLE file, const void* data, DWORD size) {
  DWORD written = 0;
  // WriteFile can succeed with fewer bytes than asked, so the count is checked too.
  return WriteFile(file, data, size, &written, nullptr) && written == size;
}

}  // namespace

std::wstring installedServiceAddress(const std::wstring& typed) {
  return typed.empty() ? std::wstring(kDefaultServiceUrl) : typed;
}

std::wstring buildSettingsText(bool oneClick, const std::wstring& serviceAddress,
                               const std::wstring& apiKey) {
  return settingsTextWithStoredKey(oneClick, serviceAddress, protectApiKey(apiKey));
}

bool writeSettingsFile(const std::wstring& path, const std::wstring& text) {
  // Share mode 0 keeps other processes out during the write. CREATE_ALWAYS empties an existing
  // file at once, so a later failure does not bring the old settings back.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  static const BYTE kByteOrderMark[2] = {0xFF, 0xFE};
  bool complete = writeAll(file.get(), kByteOrderMark, sizeof kByteOrderMark);
  // both writes are tried, as the installer always did; either one failing makes it incomplete
  complete = writeAll(file.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t))) &&
             complete;
  return complete;
}

SettingsWrite writeInstalledSettings(const std::wstring& path, bool oneClick,
                                     const std::wstring& serviceAddress,
                                     const std::wstring& apiKey, const KeyProtection& protect) {
  // An empty key never reaches protect, so an empty result means failure only when a key was
  // typed.
  const std::wstring storedKey = apiKey.empty() ? std::wstring() : protect(apiKey);
  if (!apiKey.empty() && storedKey.empty()) return SettingsWrite::keyNotProtected;
  if (!writeSettingsFile(path, settingsTextWithStoredKey(oneClick, serviceAddress, storedKey)))
    return SettingsWrite::fileFailed;
  return SettingsWrite::written;
}
