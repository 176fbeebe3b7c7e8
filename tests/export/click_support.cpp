/*
 * Builds the paths, the settings file and the unique markers that the click tests use, and polls
 * the recorder's text file until a line carrying a marker turns up.
 */
#include "click_support.h"

#include <algorithm>

#include "scratch.h"
#include "text_encoding.h"

std::wstring wineView(const std::string& unixPath) {
  std::wstring path = fromUtf8(unixPath);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return L"Z:" + path;
}

std::wstring inQuotes(const std::wstring& s) { return L"\"" + s + L"\""; }

bool writeIni(const std::wstring& path, const std::wstring& text) {
  // FF FE marks UTF-16 little-endian, so each unit below goes in low byte first: U+041E becomes 1E
  // 04.
  std::string bytes = "\xFF\xFE";
  for (wchar_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return standin::writeFileBytes(path, bytes);
}

std::vector<std::string> browserLinesWith(const std::string& marker, DWORD timeoutMs) {
  std::string recorder = VIMO_BROWSER_RECORDER;
  std::wstring record = wineView(recorder.substr(0, recorder.rfind('/') + 1) + "browser.record.txt");
  DWORD start = GetTickCount();
  for (;;) {
    std::string text = standin::readFileBytes(record);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (line.find(marker) != std::string::npos) lines.push_back(line);
      at = end + 1;
    }
    // On a time-out the list comes back empty, which is how a test shows that nothing was opened;
    // the file is read at least once even when timeoutMs is 0.
    if (!lines.empty() || GetTickCount() - start > timeoutMs) return lines;
    Sleep(100);
  }
}

std::string uniqueMarker() {
  static int n = 0;
  return "m" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(GetTickCount()) + "x" +
         std::to_string(++n);
}
