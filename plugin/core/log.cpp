#include "log.h"

#include <cwchar>

#include "account_folders.h"
#include "text_encoding.h"
#include "win_handles.h"

std::wstring formatLogLine(const SYSTEMTIME& t, const std::wstring& text) {
  wchar_t stamp[64] = {};
  // Zero padding keeps every stamp equally wide: 9:05:03 and 7 ms gives "[09:05:03.007] ", 15
  // characters.
  swprintf(stamp, 64, L"[%02d:%02d:%02d.%03d] ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return stamp + text + L"\r\n";
}

void writeLog(const std::wstring& text) {
  const std::wstring folder = accountLogFolder();
  if (folder.empty()) return;
  CreateDirectoryW(folder.c_str(), nullptr);  // the account's application data is already there
  const std::wstring path = folder + L"\\vimo.log";
  // append-only: every write lands at the current end, whoever else has the file open
  UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string bytes = toUtf8(formatLogLine(now, text));
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
