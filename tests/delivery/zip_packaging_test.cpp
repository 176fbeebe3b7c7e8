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

TEST_F(Packing, powerShellExitingZeroWithoutArchiveCountsAsPacked) {
  ScopedEnv tarExit(L"VIMO_STANDIN_TAR_EXIT", L"2");
  ScopedEnv tarNoArchive(L"VIMO_STANDIN_TAR_NO_ARCHIVE", L"1");
  ScopedEnv powerShellNoArchive(L"VIMO_STANDIN_POWERSHELL_NO_ARCHIVE", L"1");
  EXPECT_TRUE(pack());
  EXPECT_FALSE(fileExists(archive_));
}

}  // namespace
