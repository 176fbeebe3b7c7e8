#include "host_folder.h"

#include <windows.h>

#include "path_checks.h"

const std::vector<std::wstring>& hostFolderCandidates() {
  static const std::vector<std::wstring> candidates = {
      L"D:\\DOZ100_IRUVAV\\DOZ100_IRUVAV\\PRO100",
      L"D:\\DOZ100_IRUVAV\\PRO100",
      L"C:\\PRO100",
      L"D:\\PRO100",
      L"C:\\Program Files\\PRO100",
      L"C:\\Program Files\\Ecru\\PRO100",
      L"C:\\Program Files (x86)\\PRO100",
      L"C:\\Ecru\\PRO100",
  };
  return candidates;
}

std::wstring detectHostFolder(const FileTest& isFile) {
  // a D: that is an empty card reader or optical drive would otherwise raise the system's
  // "no disk" box before the window shows; kept for the process, Browse and Install look too
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS);
  for (const std::wstring& folder : hostFolderCandidates()) {
    if (isFile(folder + L"\\PRO100.exe")) return folder;
  }
  return {};
}

std::wstring detectHostFolder() { return detectHostFolder(isExistingFile); }

std::wstring trimTrailingSeparators(std::wstring text) {
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return text;
}
