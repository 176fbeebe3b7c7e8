#include "settings_write.h"

#include <windows.h>
#include <shlobj.h>

#include "win_handles.h"

namespace {

void createFolderOf(const std::wstring& file) {
  const size_t cut = file.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0) return;
  SHCreateDirectoryExW(nullptr, file.substr(0, cut).c_str(), nullptr);  // may exist already
}

void createUnicodeFileIfMissing(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return;
  static const BYTE kBom[2] = {0xFF, 0xFE};
  DWORD written = 0;
  WriteFile(file.get(), kBom, sizeof kBom, &written, nullptr);
}

}  // namespace

bool writeSettingTo(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                    const std::wstring& value) {
  if (file.empty()) return false;
  createFolderOf(file);
  createUnicodeFileIfMissing(file);
  return WritePrivateProfileStringW(section, key, value.c_str(), file.c_str()) != FALSE;
}
