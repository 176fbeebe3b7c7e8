// Stand-in for Windows' tar.exe, for the faults the real one cannot show (knobs: README.md):
// "tar.exe [--options zip:hdrcharset=UTF-8] -a -c -f <archive.zip> <operand>..." writes a real
// ZIP of the operands with UTF-8 names, "*" meaning every entry of the working folder.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "standin_common.h"
#include "zip_writer.h"

namespace {
constexpr wchar_t kRole[] = L"TAR";

std::wstring currentFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::wstring text(folder);
  if (!text.empty() && text.back() == L'\\') text.pop_back();
  return text;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int exitCode = standinPrologue(kRole);
  bool create = false;
  bool byCompression = false;
  std::wstring archive;
  std::vector<std::wstring> operands;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"-c") {
      create = true;
    } else if (arg == L"-a") {
      byCompression = true;
    } else if (arg == L"--options" && i + 1 < argc &&
               std::wstring(argv[i + 1]) == L"zip:hdrcharset=UTF-8") {
      ++i;  // the names are UTF-8 in any case
    } else if (arg == L"-f" && i + 1 < argc) {
      archive = argv[++i];
    } else if (!arg.empty() && arg[0] == L'-') {
      fwprintf(stderr, L"tar: unsupported option %ls\n", arg.c_str());
      return 2;
    } else {
      operands.push_back(arg);
    }
  }
  const bool zipSuffix =
      archive.size() > 4 && _wcsicmp(archive.c_str() + archive.size() - 4, L".zip") == 0;
  if (!create || !byCompression || !zipSuffix || operands.empty()) {
    fwprintf(stderr, L"tar: this stand-in only creates .zip archives with -a -c -f\n");
    return 2;
  }
  if (knob(kRole, L"NO_ARCHIVE").empty()) {
    const std::wstring folder = currentFolder();
    std::vector<std::wstring> sources;
    for (const std::wstring& operand : operands) {
      if (operand == L"*") {
        for (const std::wstring& entry : folderEntries(folder)) sources.push_back(entry);
      } else {
        sources.push_back(folder + L"\\" + operand);
      }
    }
    std::wstring reason;
    if (sources.empty()) {
      fwprintf(stderr, L"tar: *: Cannot stat: No such file or directory\n");
      return 1;
    }
    if (!writeZipArchive(archive, sources, reason)) {
      fwprintf(stderr, L"tar: %ls\n", reason.c_str());
      return 1;
    }
  }
  return exitCode;
}
