/*
 * Locates the folders the installer's tests work in and reads, writes and compares files there.
 * The staging area from the environment, when set, decides where built files are looked up;
 * otherwise the folder fixed at build time is used. Contents are handled as raw bytes, and a file
 * that cannot be opened is kept apart from an empty one, which the comparison relies on for its
 * verdicts.
 */
#include "test_paths.h"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::wstring accountArea() {
  wchar_t area[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"VIMO_ACCOUNT_AREA", area, MAX_PATH);
  // The call returns 0 for an unset variable and, when the buffer is too small, the size it needs.
  // Both cases give an empty string, so a path is never used cut short.
  return length > 0 && length < MAX_PATH ? std::wstring(area, length) : std::wstring();
}

std::wstring distFile(const std::wstring& name) {
  const std::wstring area = accountArea();
  std::wstring folder = area.empty() ? std::wstring(VIMO_TEST_DIST_DIR) : area + L"\\dist";
  // The build may supply the folder with forward slashes; they are turned so the whole path uses
  // backslashes. The name is appended afterwards and stays as given.
  for (wchar_t& c : folder) {
    if (c == L'/') c = L'\\';
  }
  return folder + L"\\" + name;
}

std::wstring freshScratchFolder(const std::wstring& name) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  fs::path folder = fs::path(self).parent_path() / L"scratch" / name;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  // Creates the scratch parent as well. This overload throws on failure, so a test does not go on
  // without its folder.
  fs::create_directories(folder);
  return folder.wstring();
}

std::wstring documentsFolder() {
  wchar_t path[MAX_PATH] = {};
  // A negative HRESULT means failure and gives an empty string.
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path) < 0) return {};
  return path;
}

std::optional<std::string> readBytes(const std::wstring& path) {
  // Binary mode keeps line breaks and zero bytes as they are on disk, which the byte comparisons
  // need.
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool pathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::set<std::wstring> namesIn(const std::wstring& folder) {
  std::set<std::wstring> names;
  std::error_code ignored;
  // With the error code, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    names.insert(entry.path().filename().wstring());
  return names;
}

testing::AssertionResult sameFileBytes(const std::wstring& actual, const std::wstring& expected) {
  std::optional<std::string> a = readBytes(actual);
  std::optional<std::string> e = readBytes(expected);
  // Checked first, so two unreadable files count as a failure and not as equal.
  if (!e) return testing::AssertionFailure() << "cannot read the reference file";
  if (!a) return testing::AssertionFailure() << "cannot read the file under test";
  if (a->size() != e->size())
    return testing::AssertionFailure() << "size " << a->size() << ", expected " << e->size();
  // The sizes are equal by now, so one index is valid for both; the reported position counts from
  // 0.
  for (size_t i = 0; i < a->size(); ++i) {
    if ((*a)[i] != (*e)[i]) return testing::AssertionFailure() << "first difference at byte " << i;
  }
  return testing::AssertionSuccess();
}
