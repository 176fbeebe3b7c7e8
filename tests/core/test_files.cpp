/*
 * Gives the tests whole-file access by path, as raw bytes or as UTF-16 text with a byte-order
 * mark, and sets up folders beside the test exe. The UTF-16 functions are built on the byte
 * functions. Failures are not reported: a read that cannot open its file returns an empty string,
 * and a failed write shows only in what the test checks later.
 */
#include "test_files.h"

#include <windows.h>
#include <shellapi.h>

#include "win_handles.h"

std::string readBytes(const std::wstring& path) {
  // Shares reading and writing, so a file can be read while another handle that permits it is
  // still open.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return {};
  std::string out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

void writeBytes(const std::wstring& path, const std::string& bytes) {
  UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file.valid()) WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void writeUtf16File(const std::wstring& path, const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  // wchar_t is two bytes on Windows, so the string's memory already is UTF-16LE and can be copied
  // as it stands.
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  writeBytes(path, bytes);
}

std::wstring readUtf16File(const std::wstring& path) {
  std::string bytes = readBytes(path);
  // Text without the FF FE mark counts as not being UTF-16 and gives an empty string.
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return {};
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
}

bool fileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring exeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path);
  return text.substr(0, text.find_last_of(L"\\/"));
}

std::wstring freshFolder(const std::wstring& name) {
  std::wstring folder = exeFolder() + L"\\" + name;
  // SHFileOperation wants a double-NUL-terminated list
  std::wstring list = folder + L'\0';
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = list.c_str();
  // Shows no prompt or error box, so a folder that does not exist yet cannot stop the run.
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::wstring unixToWinePath(const std::string& unixPath) {
  std::wstring out = L"Z:";
  for (char c : unixPath) out.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  return out;
}
