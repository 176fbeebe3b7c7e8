// Stand-in for powershell.exe (and pwsh.exe): understands only what the plug-in runs.
//   -Command "Compress-Archive -Path '<folder>\*' -DestinationPath '<archive>' -Force"
//     writes a real ZIP of the folder's entries; the single-quoted strings are read as
//     PowerShell reads them (a doubled single quote, typographic ones included, is one quote).
//   -File <script> <arguments...>: recorded only; the script is not run.
// Knobs: README.md.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "standin_common.h"
#include "zip_writer.h"

namespace {
constexpr wchar_t kRole[] = L"POWERSHELL";

bool isSingleQuote(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

// Reads a single-quoted string starting at text[at]; at moves past its closing quote.
bool readQuoted(const std::wstring& text, size_t& at, std::wstring& value) {
  if (at >= text.size() || !isSingleQuote(text[at])) return false;
  value.clear();
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (!isSingleQuote(text[i])) {
      value += text[i];
      continue;
    }
    if (i + 1 < text.size() && isSingleQuote(text[i + 1])) {
      value += text[i];
      ++i;
      continue;
    }
    at = i + 1;
    return true;
  }
  return false;  // unterminated string
}

bool expectWord(const std::wstring& text, size_t& at, const std::wstring& word) {
  while (at < text.size() && text[at] == L' ') ++at;
  if (text.compare(at, word.size(), word) != 0) return false;
  at += word.size();
  while (at < text.size() && text[at] == L' ') ++at;
  return true;
}

int compressArchive(const std::wstring& command) {
  size_t at = 0;
  std::wstring path;
  std::wstring destination;
  if (!expectWord(command, at, L"Compress-Archive") || !expectWord(command, at, L"-Path") ||
      !readQuoted(command, at, path) || !expectWord(command, at, L"-DestinationPath") ||
      !readQuoted(command, at, destination) || !expectWord(command, at, L"-Force") ||
      at != command.size()) {
    fwprintf(stderr, L"ParserError: the stand-in does not understand: %ls\n", command.c_str());
    return 1;
  }
  if (path.size() < 3 || path.compare(path.size() - 2, 2, L"\\*") != 0) {
    fwprintf(stderr, L"Compress-Archive: the stand-in expects -Path '<folder>\\*'\n");
    return 1;
  }
  std::vector<std::wstring> sources = folderEntries(path.substr(0, path.size() - 2));
  if (sources.empty()) {
    fwprintf(stderr, L"Compress-Archive: The path '%ls' either does not exist or is not a valid "
                     L"file system path.\n", path.c_str());
    return 1;
  }
  std::wstring reason;
  if (!writeZipArchive(destination, sources, reason)) {
    fwprintf(stderr, L"Compress-Archive: %ls\n", reason.c_str());
    return 1;
  }
  return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int exitCode = standinPrologue(kRole);
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"-File") return exitCode;
    if (arg == L"-Command" && i + 1 < argc) {
      if (knob(kRole, L"NO_ARCHIVE").empty()) {
        int status = compressArchive(argv[i + 1]);
        if (status != 0) return status;
      }
      return exitCode;
    }
  }
  fwprintf(stderr, L"the stand-in needs -Command or -File\n");
  return 1;
}
