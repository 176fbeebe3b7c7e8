#include "export_folder.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "host_model.h"
#include "text_encoding.h"
#include "win_handles.h"

namespace {

// At most budget characters of name, cut before a split surrogate pair and before trailing
// dots and spaces, which Windows would drop from the folder's name.
std::wstring cutName(const std::wstring& name, size_t budget) {
  std::wstring cut = wholeCharacterPrefix(name, budget);
  size_t end = cut.find_last_not_of(L" .");
  cut.resize(end == std::wstring::npos ? 0 : end + 1);
  return cut;
}

std::wstring fullPath(const std::wstring& path) {
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

std::wstring extensionOf(const std::wstring& fileName) {
  size_t dot = fileName.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : fileName.substr(dot + 1);
}

}  // namespace

std::wstring fitModelName(const std::wstring& outputRoot, const std::wstring& modelName) {
  const size_t root = outputRoot.size();
  // folder: root + 1 + n; OBJ path: root + 1 + n + 1 + n + 4
  size_t budget = 0;
  if (root + 1 < kLongestExportFolder) budget = kLongestExportFolder - root - 1;
  if (root + 6 < kLongestObjPath) {
    budget = std::min(budget, (kLongestObjPath - root - 6) / 2);
  } else {
    budget = 0;
  }
  // a root that leaves no room at all: the name stays whole and the export fails as it must
  if (budget == 0) return modelName;
  // the optimizer's temporary file beside the OBJ: root + 1 + n + 1 + 14; a root too deep for
  // it still exports, and only the optimization then fails and is skipped
  const size_t temporary = wcslen(kOptimizerTemporaryName);
  if (root + 2 + temporary < kLongestObjPath) {
    budget = std::min(budget, kLongestObjPath - root - 2 - temporary);
  }
  std::wstring name = cutName(modelName, budget);
  if (name.empty()) name = cutName(kDefaultModelName, budget);
  return name.empty() ? modelName : name;
}

bool isExportLeftover(const std::wstring& fileName) {
  static const wchar_t* const kExtensions[] = {L"obj", L"mtl", L"bmp", L"jpg",  L"jpeg", L"png",
                                               L"tga", L"tif", L"tiff", L"dds", L"gif"};
  if (equalsIgnoringCase(fileName, kOptimizerTemporaryName)) return true;
  const std::wstring extension = extensionOf(fileName);
  for (const wchar_t* known : kExtensions) {
    if (equalsIgnoringCase(extension, known)) return true;
  }
  return false;
}

void clearExportFolder(const std::wstring& folder, const std::wstring& projectFile) {
  const std::wstring project = projectFile.empty() ? std::wstring() : fullPath(projectFile);
  WIN32_FIND_DATAW entry;
  UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (!search.valid()) return;
  do {
    if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!isExportLeftover(entry.cFileName)) continue;
    const std::wstring path = folder + L"\\" + entry.cFileName;
    if (!project.empty() && equalsIgnoringCase(fullPath(path), project)) continue;
    DeleteFileW(path.c_str());
  } while (FindNextFileW(search.get(), &entry));
}
