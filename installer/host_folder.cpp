#include "host_folder.h"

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
