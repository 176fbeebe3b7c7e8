/*
 * Checks how a log line is formatted and how it reaches the file in the account's local
 * application data. The fixture names the test program as the plug-in's module and clears earlier
 * logs before each test, so a test reads back only what its own writeLog calls left. Contents are
 * compared as raw bytes, which exposes encoding and line ends. Two tests hold the file open
 * themselves and differ only in the sharing they allow, which decides whether a line gets through.
 */
#include "log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include <regex>

#include "account_folders.h"
#include "module_handle.h"
#include "test_files.h"
#include "win_handles.h"

namespace {

// The first time needs padding in each field (7 ms becomes 007); the second fills them all, and
// its empty text still leaves the space after the bracket.
TEST(LogLine, fixedTimeFormat) {
  SYSTEMTIME t{};
  t.wHour = 9;
  t.wMinute = 5;
  t.wSecond = 3;
  t.wMilliseconds = 7;
  EXPECT_EQ(formatLogLine(t, L"Execute clicked"), L"[09:05:03.007] Execute clicked\r\n");
  t.wHour = 23;
  t.wMinute = 59;
  t.wSecond = 59;
  t.wMilliseconds = 999;
  EXPECT_EQ(formatLogLine(t, L""), L"[23:59:59.999] \r\n");
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    setPluginModule(GetModuleHandleW(nullptr));
    PWSTR local = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local), S_OK);
    folder_ = std::wstring(local) + L"\\VIMO";
    CoTaskMemFree(local);
    log_ = folder_ + L"\\vimo.log";
    DeleteFileW(log_.c_str());
    // Removes the folder only if it is empty, so the log has to be deleted first.
    RemoveDirectoryW(folder_.c_str());
    DeleteFileW((exeFolder() + L"\\vimo.log").c_str());
  }
  void TearDown() override { DeleteFileW(log_.c_str()); }
  std::wstring folder_, log_;
};

// The account's local application data, its VIMO folder made by the first line; nothing goes
// beside the library, whose folder standard users may not write.
TEST_F(LogFile, goesToTheAccountsLocalFolderMadeAtTheFirstLine) {
  EXPECT_EQ(accountLogPath(), log_);
  writeLog(L"Execute clicked");
  EXPECT_NE(readBytes(log_).find("] Execute clicked\r\n"), std::string::npos);
  EXPECT_FALSE(fileExists(exeFolder() + L"\\vimo.log"));
}

TEST_F(LogFile, appendsTimeStampedUtf8Lines) {
  writeLog(L"Settings saved via dialog: url=http://сервер.рф");
  writeLog(L"");
  std::string bytes = readBytes(log_);
  // The escaped bytes are the UTF-8 form of the Cyrillic host name. regex_match must cover the
  // whole file, so an extra or missing line fails too.
  std::regex expected(
      "\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] Settings saved via dialog: url=http://"
      "\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80\\.\xD1\x80\xD1\x84\r\n"
      "\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] \r\n");
  EXPECT_TRUE(std::regex_match(bytes, expected)) << bytes;
  EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF") << "no byte-order mark";
}

TEST_F(LogFile, writesWhileAnotherReaderHoldsTheFileShared) {
  writeLog(L"first");
  UniqueHandle reader(CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader.valid());
  writeLog(L"second");
  std::string bytes = readBytes(log_);
  EXPECT_NE(bytes.find("] first\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("] second\r\n"), std::string::npos);
}

TEST_F(LogFile, lineIsLostSilentlyWhenTheFileIsLocked) {
  writeLog(L"before");
  {
    // Without FILE_SHARE_WRITE no other handle can be opened for writing until this scope ends and
    // closes the locker.
    UniqueHandle locker(
        CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locker.valid());
    writeLog(L"lost");
  }
  writeLog(L"after");
  std::string bytes = readBytes(log_);
  EXPECT_EQ(bytes.find("lost"), std::string::npos);
  EXPECT_NE(bytes.find("] after\r\n"), std::string::npos);
}

}  // namespace
