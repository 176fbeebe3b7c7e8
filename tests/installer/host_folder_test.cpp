// Folder normalisation and host-folder detection, without the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include <windows.h>

#include "host_folder.h"
#include "path_checks.h"
#include "test_paths.h"

namespace {

struct TrimCase {
  const wchar_t* text;
  const wchar_t* trimmed;
};

class TrimTrailingSeparators : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTrailingSeparators, RemovesOnlyTheSeparatorsAtTheEnd) {
  EXPECT_EQ(trimTrailingSeparators(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrimTrailingSeparators,
    testing::Values(TrimCase{L"C:\\PRO100", L"C:\\PRO100"},
                    TrimCase{L"C:\\PRO100\\", L"C:\\PRO100"},
                    TrimCase{L"C:\\PRO100\\\\", L"C:\\PRO100"},
                    TrimCase{L"C:\\PRO100/\\/", L"C:\\PRO100"},
                    TrimCase{L"D:\\", L"D:"},
                    TrimCase{L"\\\\/\\//", L""},
                    TrimCase{L"", L""},
                    TrimCase{L"C:\\PRO 100 \\", L"C:\\PRO 100 "},      // spaces stay
                    TrimCase{L"\\\\server\\share\\", L"\\\\server\\share"},  // leading stay
                    TrimCase{L"C:/Мебель\\PRO100", L"C:/Мебель\\PRO100"}));  // inner stay

struct DetectCase {
  std::set<std::wstring> executables;  // the paths the injected file test accepts
  const wchar_t* detected;
};

class DetectHostFolder : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectHostFolder, TheFirstCandidateHoldingTheExecutableWins) {
  const std::set<std::wstring>& present = GetParam().executables;
  FileTest isFile = [&](const std::wstring& path) { return present.count(path) != 0; };
  EXPECT_EQ(detectHostFolder(isFile), GetParam().detected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectHostFolder,
    testing::Values(
        DetectCase{{}, L""},
        DetectCase{{L"C:\\PRO100\\PRO100.exe", L"D:\\DOZ100_IRUVAV\\PRO100\\PRO100.exe"},
                   L"D:\\DOZ100_IRUVAV\\PRO100"},
        DetectCase{{L"C:\\Ecru\\PRO100\\PRO100.exe"}, L"C:\\Ecru\\PRO100"},
        DetectCase{{L"C:\\Program Files (x86)\\PRO100\\PRO100.exe",
                    L"C:\\Program Files\\Ecru\\PRO100\\PRO100.exe"},
                   L"C:\\Program Files\\Ecru\\PRO100"},
        // only the executable counts, not the folder itself
        DetectCase{{L"C:\\PRO100", L"D:\\PRO100\\PRO100.EXE.bak"}, L""}));

TEST(DetectHostFolderOrder, AsksForEachCandidatesExecutableInTurn) {
  std::vector<std::wstring> asked;
  detectHostFolder([&](const std::wstring& path) {
    asked.push_back(path);
    return false;
  });
  const std::vector<std::wstring> expected = {
      L"D:\\DOZ100_IRUVAV\\DOZ100_IRUVAV\\PRO100\\PRO100.exe",
      L"D:\\DOZ100_IRUVAV\\PRO100\\PRO100.exe",
      L"C:\\PRO100\\PRO100.exe",
      L"D:\\PRO100\\PRO100.exe",
      L"C:\\Program Files\\PRO100\\PRO100.exe",
      L"C:\\Program Files\\Ecru\\PRO100\\PRO100.exe",
      L"C:\\Program Files (x86)\\PRO100\\PRO100.exe",
      L"C:\\Ecru\\PRO100\\PRO100.exe",
  };
  EXPECT_EQ(asked, expected);
}

// An empty card reader or optical drive as D: must not raise the system's "no disk" box, which
// would stop the installer before its window shows. Wine never shows that box, so the mode each
// probe runs under is what the test sees.
TEST(DetectHostFolderOrder, ProbesEveryCandidateWithCriticalErrorBoxesOff) {
  const UINT before = SetErrorMode(0);
  std::vector<bool> quiet;
  detectHostFolder([&](const std::wstring&) {
    quiet.push_back((GetErrorMode() & SEM_FAILCRITICALERRORS) != 0);
    return false;
  });
  SetErrorMode(before);
  EXPECT_EQ(quiet, std::vector<bool>(hostFolderCandidates().size(), true));
}

// The real file test, as the window uses it: a directory named like the executable is no host.
TEST(PathChecks, TellFilesFromFoldersOnTheRealFileSystem) {
  const std::wstring root = freshScratchFolder(L"path_checks");
  writeBytes(root + L"\\PRO100.exe", "MZ");
  std::filesystem::create_directories(root + L"\\folder\\PRO100.exe");

  EXPECT_TRUE(isExistingFile(root + L"\\PRO100.exe"));
  EXPECT_FALSE(isExistingFolder(root + L"\\PRO100.exe"));
  EXPECT_FALSE(isExistingFile(root + L"\\folder\\PRO100.exe"));
  EXPECT_TRUE(isExistingFolder(root + L"\\folder\\PRO100.exe"));
  EXPECT_FALSE(isExistingFile(root + L"\\missing.exe"));
  EXPECT_FALSE(isExistingFolder(root + L"\\missing"));
}

}  // namespace
