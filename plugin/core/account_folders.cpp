#include "account_folders.h"

#include <windows.h>
#include <shlobj.h>

namespace {

// From the account's token, not from %APPDATA%: an environment handed down by whoever started
// the host could name any folder.
std::wstring vimoFolderIn(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::wstring folder = SUCCEEDED(result) && path && *path ? std::wstring(path) + L"\\VIMO" : L"";
  CoTaskMemFree(path);
  return folder;
}

std::wstring fileIn(const std::wstring& folder, const wchar_t* name) {
  return folder.empty() ? folder : folder + L"\\" + name;
}

}  // namespace

std::wstring accountSettingsFolder() { return vimoFolderIn(FOLDERID_RoamingAppData); }
std::wstring accountLogFolder() { return vimoFolderIn(FOLDERID_LocalAppData); }
std::wstring accountSettingsPath() { return fileIn(accountSettingsFolder(), L"vimo.ini"); }
std::wstring accountLogPath() { return fileIn(accountLogFolder(), L"vimo.log"); }
