// Stand-in for powershell.exe (and pwsh.exe): understands only what the plug-in runs.
//   -Command "Compress-Archive -Path '<folder>\*' -DestinationPath '<archive>' -Force"
//     writes a real ZIP of the folder's entries, named as Windows PowerShell 5.1 names them
//     ("\" in subfolder entries, the UTF-8 flag on non-ASCII names); the single-quoted
//     strings are read as PowerShell reads them (a doubled single quote, typographic ones
//     included, is one quote),
//     and the folder part of -Path is a wildcard pattern as PowerShell takes it (* ? [set],
//     a backtick makes the next character literal), resolved component by component.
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

bool sameLetter(wchar_t a, wchar_t b) {
  return CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

wchar_t upper(wchar_t c) {
  return static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(
      CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(c)))));
}

// [abc] or [a-z] at pattern[at] (the "["); at moves past the "]". False for a set that never
// closes, which PowerShell refuses as a pattern.
bool matchSet(const std::wstring& pattern, size_t& at, wchar_t c, bool& matched) {
  matched = false;
  size_t i = at + 1;
  while (i < pattern.size() && pattern[i] != L']') {
    wchar_t first = pattern[i];
    if (first == L'`' && i + 1 < pattern.size()) first = pattern[++i];
    wchar_t last = first;
    if (i + 2 < pattern.size() && pattern[i + 1] == L'-' && pattern[i + 2] != L']') {
      last = pattern[i + 2];
      i += 2;
    }
    if (upper(c) >= upper(first) && upper(c) <= upper(last)) matched = true;
    ++i;
  }
  if (i >= pattern.size()) return false;
  at = i + 1;
  return true;
}

bool wildcardMatch(const std::wstring& pattern, size_t at, const std::wstring& name, size_t n) {
  if (at == pattern.size()) return n == name.size();
  if (pattern[at] == L'*') {
    for (size_t k = n; k <= name.size(); ++k) {
      if (wildcardMatch(pattern, at + 1, name, k)) return true;
    }
    return false;
  }
  if (n == name.size()) return false;
  if (pattern[at] == L'?') return wildcardMatch(pattern, at + 1, name, n + 1);
  if (pattern[at] == L'[') {
    bool matched = false;
    if (!matchSet(pattern, at, name[n], matched) || !matched) return false;
    return wildcardMatch(pattern, at, name, n + 1);
  }
  if (pattern[at] == L'`' && at + 1 < pattern.size()) ++at;
  return sameLetter(pattern[at], name[n]) && wildcardMatch(pattern, at + 1, name, n + 1);
}

bool hasWildcard(const std::wstring& part) {
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == L'`') ++i;
    else if (part[i] == L'*' || part[i] == L'?' || part[i] == L'[') return true;
  }
  return false;
}

std::wstring withoutEscapes(const std::wstring& part) {
  std::wstring plain;
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == L'`' && i + 1 < part.size()) ++i;
    plain += part[i];
  }
  return plain;
}

bool isFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folders that a -Path folder pattern such as C:\a\b[12]\c names, as PowerShell resolves it.
std::vector<std::wstring> resolveFolders(const std::wstring& pattern) {
  size_t slash = pattern.find(L'\\');
  std::vector<std::wstring> folders{pattern.substr(0, slash)};  // the drive
  while (slash != std::wstring::npos && !folders.empty()) {
    size_t next = pattern.find(L'\\', slash + 1);
    std::wstring part = pattern.substr(slash + 1, next == std::wstring::npos ? std::wstring::npos
                                                                          : next - slash - 1);
    slash = next;
    std::vector<std::wstring> matched;
    for (const std::wstring& folder : folders) {
      if (!hasWildcard(part)) {
        std::wstring child = folder + L"\\" + withoutEscapes(part);
        if (isFolder(child)) matched.push_back(child);
        continue;
      }
      for (const std::wstring& child : folderEntries(folder)) {
        std::wstring name = child.substr(child.find_last_of(L'\\') + 1);
        if (isFolder(child) && wildcardMatch(part, 0, name, 0)) matched.push_back(child);
      }
    }
    folders = matched;
  }
  return folders;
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
  std::vector<std::wstring> sources;
  for (const std::wstring& folder : resolveFolders(path.substr(0, path.size() - 2))) {
    for (const std::wstring& entry : folderEntries(folder)) sources.push_back(entry);
  }
  if (sources.empty()) {
    fwprintf(stderr, L"Compress-Archive: The path '%ls' either does not exist or is not a valid "
                     L"file system path.\n", path.c_str());
    return 1;
  }
  std::wstring reason;
  if (!writeZipArchive(destination, sources, reason, ZipNames::compressArchive)) {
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
