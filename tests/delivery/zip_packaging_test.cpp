// packFolderToZip with the tar and PowerShell stand-ins installed in the system folder.
#include "zip_packaging.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>

#include "delivery_support.h"

namespace {

std::wstring systemFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

TEST(UploadArchivePath, tickCountInDecimalWithoutPadding) {
  EXPECT_EQ(uploadArchivePath(L"C:\\T\\", 7), L"C:\\T\\vimo_upload_7.zip");
  EXPECT_EQ(uploadArchivePath(L"C:\\T\\", 4294967295u), L"C:\\T\\vimo_upload_4294967295.zip");
}

class Packing : public ::testing::Test {
 protected:
  void SetUp() override {
    // an apostrophe and a typographic quote: PowerShell must take the path literally
    folder_ = freshFolder(L"Проект O'Brien’s «дом»");
    writeBytes(folder_ + L"\\Дом.obj", "v 0 0 0\n");
    writeBytes(folder_ + L"\\Дом.mtl", "newmtl a\n");
    CreateDirectoryW((folder_ + L"\\textures").c_str(), nullptr);
    writeBytes(folder_ + L"\\textures\\wood.png", "png");
    for (const auto& name : leftoverArchives()) DeleteFileW((tempFolder() + name).c_str());
  }
  void TearDown() override {
    if (!archive_.empty()) DeleteFileW(archive_.c_str());
    removeTree(folder_);
  }
  bool pack() { return packFolderToZip(folder_, archive_, error_); }

  std::wstring folder_, archive_, error_;
  StandinRecord record_;
};

TEST_F(Packing, tarMakesTheArchiveFromTheExportFolder) {
  ASSERT_TRUE(pack());
  EXPECT_TRUE(error_.empty());
  ASSERT_EQ(archive_.substr(0, tempFolder().size()), tempFolder());
  EXPECT_TRUE(std::regex_match(utf8(archive_.substr(tempFolder().size())),
                               std::regex(R"(vimo_upload_(0|[1-9]\d{0,9})\.zip)")))
      << utf8(archive_);
  EXPECT_TRUE(fileExists(archive_));
  auto seen = record_.read();
  ASSERT_EQ(seen.size(), 1u) << "PowerShell is not needed";
  EXPECT_EQ(seen[0].program, utf8(systemFolder() + L"\\tar.exe"));
  EXPECT_EQ(seen[0].command, utf8(L"tar.exe -a -c -f \"" + archive_ + L"\" *"));
  EXPECT_EQ(seen[0].folder, utf8(folder_));
}

TEST_F(Packing, plantedTarInTheExportOrCurrentFolderDoesNotRun) {
  const std::wstring planted = exeFolder() + L"\\vimo-standin-optimizer.exe";
  ASSERT_TRUE(CopyFileW(planted.c_str(), (folder_ + L"\\tar.exe").c_str(), FALSE));
  std::wstring current = freshFolder(L"host current");
  ASSERT_TRUE(CopyFileW(planted.c_str(), (current + L"\\tar.exe").c_str(), FALSE));
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(current.c_str());
  bool packed = pack();
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(packed);
  auto seen = record_.read();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].program, utf8(systemFolder() + L"\\tar.exe"));
}

struct TarFailure {
  const char* name;
  const wchar_t* exitCode;
  const wchar_t* noArchive;
};

class TarFails : public Packing, public ::testing::WithParamInterface<TarFailure> {};

TEST_P(TarFails, powerShellMakesTheArchiveWithTheFolderTakenLiterally) {
  ScopedEnv exitCode(L"VIMO_STANDIN_TAR_EXIT", GetParam().exitCode);
  ScopedEnv noArchive(L"VIMO_STANDIN_TAR_NO_ARCHIVE", GetParam().noArchive);
  ASSERT_TRUE(pack());
  EXPECT_TRUE(fileExists(archive_));
  auto seen = record_.read();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].program, utf8(systemFolder() + L"\\WindowsPowerShell\\v1.0\\powershell.exe"));
  // every quote PowerShell reads as a single quote is doubled inside the single-quoted strings
  EXPECT_EQ(seen[1].command,
            utf8(L"powershell.exe -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden "
                 L"-Command \"Compress-Archive -Path '" + exeFolder() +
                 L"\\Проект O''Brien’’s «дом»\\*' -DestinationPath '" + archive_ +
                 L"' -Force\""));
  EXPECT_EQ(seen[1].folder, utf8(folder_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TarFails,
    ::testing::Values(TarFailure{"exitsNonZero", L"2", L"1"},
                      // the stand-in wrote an archive but failed: PowerShell's -Force replaces it
                      TarFailure{"exitsNonZeroAfterWriting", L"2", L""},
                      TarFailure{"exitsZeroWithoutArchive", L"0", L"1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Packing, bothFailingGiveTheErrorTextAndLeaveNoArchive) {
  ScopedEnv tarExit(L"VIMO_STANDIN_TAR_EXIT", L"2");  // after writing a partial archive
  ScopedEnv powerShellExit(L"VIMO_STANDIN_POWERSHELL_EXIT", L"1");
  EXPECT_FALSE(pack());
  EXPECT_EQ(error_, L"Не удалось упаковать файлы модели в ZIP-архив.");
  EXPECT_EQ(record_.read().size(), 2u);
  EXPECT_TRUE(leftoverArchives().empty());
}

// PowerShell's -Path takes wildcards: unescaped, "Кухня [v2]" would mean "Кухня v" or "Кухня 2".
TEST(PackingWildcardFolder, powerShellPacksThatFolderAndNothingElse) {
  const std::wstring parent = freshFolder(L"wildcard parent");
  const std::wstring folder = parent + L"\\Кухня [v2]";
  for (const wchar_t* sibling : {L"\\Кухня 2", L"\\Кухня v"}) {
    CreateDirectoryW((parent + sibling).c_str(), nullptr);
    writeBytes(parent + sibling + L"\\чужой.obj", "v 1 1 1\n");
  }
  CreateDirectoryW(folder.c_str(), nullptr);
  writeBytes(folder + L"\\Кухня [v2].obj", "v 0 0 0\n");
  writeBytes(folder + L"\\Кухня [v2].mtl", "newmtl a\n");
  ScopedEnv tarExit(L"VIMO_STANDIN_TAR_EXIT", L"2");
  ScopedEnv tarNoArchive(L"VIMO_STANDIN_TAR_NO_ARCHIVE", L"1");
  StandinRecord record;
  std::wstring archive, error;
  ASSERT_TRUE(packFolderToZip(folder, archive, error)) << utf8(error);
  EXPECT_EQ(zipEntryNames(archive),
            (std::vector<std::string>{utf8(L"Кухня [v2].mtl"), utf8(L"Кухня [v2].obj")}));
  auto seen = record.read();
  ASSERT_EQ(seen.size(), 2u);
  const std::string literalPath = utf8(L"-Path '" + parent + L"\\Кухня `[v2`]\\*'");
  EXPECT_NE(seen[1].command.find(literalPath), std::string::npos) << seen[1].command;
  DeleteFileW(archive.c_str());
  removeTree(parent);
}

// Without a usable temporary folder the archive's bare name would be made in the host's
// current folder (and, by tar, in the export folder being packed).
TEST(PackingWithoutTempFolder, failsWithItsTextAndCreatesNothing) {
  const std::wstring folder = freshFolder(L"no temp export");
  writeBytes(folder + L"\\Дом.obj", "v 0 0 0\n");
  const std::wstring current = freshFolder(L"no temp current");
  // more than fits in 260 characters: GetTempPathW fails (Wine) or asks for more (Windows)
  const std::wstring tooLong = L"C:\\" + std::wstring(300, L'т');
  ScopedEnv tmp(L"TMP", tooLong);
  ScopedEnv temp(L"TEMP", tooLong);
  wchar_t probe[260] = {};
  const DWORD length = GetTempPathW(260, probe);
  ASSERT_TRUE(length == 0 || length >= 260) << "GetTempPathW took the long folder";
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(current.c_str());
  StandinRecord record;
  std::wstring archive, error;
  const bool packed = packFolderToZip(folder, archive, error);
  SetCurrentDirectoryW(previous);
  EXPECT_FALSE(packed);
  EXPECT_EQ(error, L"Не удалось упаковать файлы модели в ZIP-архив: папка временных файлов "
                   L"Windows недоступна (проверьте переменные среды TEMP и TMP).");
  EXPECT_TRUE(record.read().empty()) << "neither tar nor PowerShell may run";
  WIN32_FIND_DATAW found;
  for (const std::wstring& place : {current, folder}) {
    HANDLE search = FindFirstFileW((place + L"\\vimo_upload_*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "an archive in " << utf8(place);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
  }
  removeTree(current);
  removeTree(folder);
}

TEST_F(Packing, powerShellExitingZeroWithoutArchiveCountsAsPacked) {
  ScopedEnv tarExit(L"VIMO_STANDIN_TAR_EXIT", L"2");
  ScopedEnv tarNoArchive(L"VIMO_STANDIN_TAR_NO_ARCHIVE", L"1");
  ScopedEnv powerShellNoArchive(L"VIMO_STANDIN_POWERSHELL_NO_ARCHIVE", L"1");
  EXPECT_TRUE(pack());
  EXPECT_FALSE(fileExists(archive_));
}

}  // namespace
