// The export folder against Wine's real file system: what emptying it deletes, and the model
// name cut so that the folder and the OBJ path stay within what a host without long-path
// support can create.
#include "export_folder.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "host_model.h"
#include "test_files.h"
#include "text_encoding.h"

namespace {

void removeTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") removeTree(path + L"\\" + name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

bool folderExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Names of the files lying directly in folder, sorted.
std::vector<std::wstring> filesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

struct ClearCase {
  const char* name;
  std::vector<std::wstring> files;  // created in the export folder
  std::wstring projectFile;         // the host's file path, relative to the export folder
  std::vector<std::wstring> kept;   // what is left, sorted
};

void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }

class ClearExportFolder : public ::testing::TestWithParam<ClearCase> {};

// The output root is the user's projects folder, so the export folder of "Кухня" is the
// project's own folder: D:\Проекты\Кухня for D:\Проекты\Кухня\Кухня.pro100.
TEST_P(ClearExportFolder, deletesOnlyWhatExportsLeaveAndNeverTheProject) {
  const ClearCase& c = GetParam();
  const std::wstring root = freshFolder(L"Проекты");
  const std::wstring folder = root + L"\\Кухня";
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const std::wstring& file : c.files) writeBytes(folder + L"\\" + file, "x");
  CreateDirectoryW((folder + L"\\textures").c_str(), nullptr);
  writeBytes(folder + L"\\textures\\oak.bmp", "x");

  clearExportFolder(folder, c.projectFile.empty() ? L"" : folder + L"\\" + c.projectFile);

  std::vector<std::wstring> kept = c.kept;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(filesIn(folder), kept);
  EXPECT_TRUE(fileExists(folder + L"\\textures\\oak.bmp")) << "subfolders stay";
  removeTree(root);
}

const std::vector<std::wstring> kLeftovers = {
    L"Кухня.obj", L"Кухня.mtl", L"oak.BMP", L"a.jpg", L"b.JPEG", L"c.png", L"d.tga",
    L"e.tif", L"f.Tiff", L"g.dds", L"h.gif", L"__vimo_opt.tmp", L"__VIMO_OPT.TMP.png"};

std::vector<std::wstring> with(std::vector<std::wstring> files,
                               const std::vector<std::wstring>& more) {
  files.insert(files.end(), more.begin(), more.end());
  return files;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ClearExportFolder,
    ::testing::Values(
        ClearCase{"projectBesideAWordFile",
                  with(kLeftovers, {L"Кухня.pro100", L"Смета.docx", L"other.tmp", L"obj",
                                    L"notes.obj.txt"}),
                  L"Кухня.pro100", {L"Кухня.pro100", L"Смета.docx", L"other.tmp", L"obj",
                                    L"notes.obj.txt"}},
        // a project the host keeps under a name that looks like an export's own file
        ClearCase{"projectNamedLikeAnExport", {L"Кухня.obj", L"Кухня.mtl", L"план.png"},
                  L"КУХНЯ.OBJ", {L"Кухня.obj"}},
        ClearCase{"newProjectWithoutAFile", with(kLeftovers, {L"Смета.docx"}), L"",
                  {L"Смета.docx"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClearExportFolderReadOnly, leftoverThatCannotBeDeletedStays) {
  const std::wstring folder = freshFolder(L"read-only export");
  writeBytes(folder + L"\\held.obj", "x");
  SetFileAttributesW((folder + L"\\held.obj").c_str(), FILE_ATTRIBUTE_READONLY);
  writeBytes(folder + L"\\gone.obj", "x");
  clearExportFolder(folder, L"");
  EXPECT_EQ(filesIn(folder), std::vector<std::wstring>{L"held.obj"});
  SetFileAttributesW((folder + L"\\held.obj").c_str(), FILE_ATTRIBUTE_NORMAL);
  removeTree(folder);
}

// ---- the model name under a deep output root ----

constexpr wchar_t kFitBase[] = L"C:\\vimo-fit";

// An output root of exactly length characters under kFitBase (folders of 40 characters).
std::wstring rootOfLength(size_t length) {
  std::wstring root = kFitBase;
  while (root.size() + 41 < length) root += L"\\" + std::wstring(40, L'п');
  root += L"\\" + std::wstring(length - root.size() - 1, L'к');
  return root;
}

std::wstring repeated(size_t count, const std::wstring& piece = L"Я") {
  std::wstring text;
  while (text.size() < count) text += piece;
  return text.substr(0, count);
}

struct FitCase {
  const char* name;
  size_t rootLength;
  std::wstring modelName;
  std::wstring expected;  // "=" : the name unchanged
  bool temporaryFits = true;  // false: a root too deep for the optimizer's temporary file
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitModelName : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitModelName, keepsTheFolderAndTheObjPathCreatable) {
  const FitCase& c = GetParam();
  removeTree(kFitBase);
  const std::wstring root = rootOfLength(c.rootLength);
  ASSERT_EQ(root.size(), c.rootLength);
  const std::wstring name = fitModelName(root, c.modelName);
  EXPECT_EQ(name, c.expected == L"=" ? c.modelName : c.expected) << name.size() << " characters";

  const std::wstring folder = root + L"\\" + name;
  const std::wstring objPath = folder + L"\\" + name + L".obj";
  const std::wstring temporary = folder + L"\\__vimo_opt.tmp";
  EXPECT_LE(folder.size(), 247u);
  EXPECT_LE(objPath.size(), 259u);
  if (c.temporaryFits) {
    EXPECT_LE(temporary.size(), 259u);
  }
  // what the export command then does with them
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  EXPECT_TRUE(folderExists(folder));
  HANDLE obj = CreateFileW(objPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(obj, INVALID_HANDLE_VALUE);
  if (obj != INVALID_HANDLE_VALUE) CloseHandle(obj);
  if (c.temporaryFits) {
    HANDLE tmp = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(tmp, INVALID_HANDLE_VALUE);
    if (tmp != INVALID_HANDLE_VALUE) CloseHandle(tmp);
  }
  removeTree(kFitBase);
}

// Under a root of 50 characters a name may have 101 (OBJ path 50 + 6 + 2 * 101 = 258); under
// 150, 51 (150 + 6 + 102 = 258); under 230 the folder still fits, 11 (230 + 6 + 22 = 258).
// Below ten characters the optimizer's temporary file is longer than the OBJ's name: under 235
// a name may have 8 (235 + 2 + 8 + 14 = 259), under 240 only 3; under 244 the temporary file
// cannot fit at all and the OBJ path alone decides, 2 (the folder's 247).
const std::wstring kSmile = L"\U0001F600";  // one character, two UTF-16 units
INSTANTIATE_TEST_SUITE_P(
    Names, FitModelName,
    ::testing::Values(
        FitCase{"shallow100", 50, repeated(100), L"="},
        FitCase{"shallow200", 50, repeated(200), repeated(101)},
        FitCase{"shallow250", 50, repeated(250), repeated(101)},
        FitCase{"deep100", 150, repeated(100), repeated(51)},
        FitCase{"deep200", 150, repeated(200), repeated(51)},
        FitCase{"deep250", 150, repeated(250), repeated(51)},
        FitCase{"deeper100", 230, repeated(100), repeated(11)},
        FitCase{"shortNameStaysWhole", 150, L"Кухня", L"="},
        // the cut falls between the two halves of a surrogate pair: the pair goes whole
        FitCase{"surrogatePairAtTheCut", 150, repeated(50) + kSmile + repeated(40),
                repeated(50)},
        FitCase{"surrogatePairBeforeTheCut", 150, repeated(49) + kSmile + repeated(40),
                repeated(49) + kSmile},
        FitCase{"trailingDotAndSpaceAtTheCut", 150, repeated(48) + L" . " + repeated(40),
                repeated(48)},
        FitCase{"nothingLeftButDots", 150, repeated(60, L".") + L"x", kDefaultModelName},
        FitCase{"temporaryFileDecides", 235, repeated(100), repeated(8)},
        FitCase{"shortNameUnderADeepRoot", 240, L"Кухня", L"Кух"},
        FitCase{"rootTooDeepForTheTemporaryFile", 244, L"Кухня", L"Ку", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
