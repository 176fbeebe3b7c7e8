// writeResourceToFile against the test program's own RCDATA resources.
#include <gtest/gtest.h>
#include <windows.h>

#include "resource_file.h"
#include "test_paths.h"
#include "win_handles.h"

namespace {

// 101 RCDATA of test_resources.rc, byte for byte.
const std::string kPayload("MZ\0\r\n\xFF\xFE\xFF\0end", 12);

// The older file is 4096 bytes and the payload 12, so a write that did not cut the file would
// leave 4084 old bytes behind it. The payload holds zeros, a line break and bytes above 0x7F, so
// stopping at a zero or translating line ends would also show in the comparison.
TEST(WriteResourceToFile, WritesThePayloadByteForByteOverAnOlderLongerFile) {
  const std::wstring path = freshScratchFolder(L"resource_write") + L"\\vimo.plg";
  writeBytes(path, std::string(4096, '\x55'));
  ASSERT_TRUE(writeResourceToFile(101, path));
  EXPECT_EQ(readBytes(path), kPayload);
}

struct RefusedCase {
  const char* what;
  int resourceId;
};

class WriteResourceRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(WriteResourceRefused, ReturnsFalseAndCreatesNoFile) {
  // The folder starts empty, so an out.bin found afterwards can only come from the call under
  // test.
  const std::wstring path = freshScratchFolder(L"resource_refused") + L"\\out.bin";
  EXPECT_FALSE(writeResourceToFile(GetParam().resourceId, path)) << GetParam().what;
  EXPECT_FALSE(pathExists(path)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Table, WriteResourceRefused,
                         testing::Values(RefusedCase{"no such resource", 999},
                                         RefusedCase{"an empty resource", 103}));

TEST(WriteResourceToFile, FailsWhileTheFileIsHeldOpenWithoutSharing) {
  const std::wstring path = freshScratchFolder(L"resource_held") + L"\\vimo.plg";
  writeBytes(path, "loaded by the host");
  {
    // Share mode 0 makes other opens of the file fail while this handle lives. The inner scope
    // closes it before readBytes below, which could not open the file otherwise.
    UniqueHandle holder(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.valid());
    EXPECT_FALSE(writeResourceToFile(101, path));
  }
  EXPECT_EQ(readBytes(path), std::string("loaded by the host"));
}

TEST(WriteResourceToFile, FailsWhenTheFolderIsMissing) {
  const std::wstring folder = freshScratchFolder(L"resource_no_folder");
  // Only the scratch folder exists, not "missing" beneath it: the write has to fail rather than
  // create folders on the way.
  EXPECT_FALSE(writeResourceToFile(101, folder + L"\\missing\\vimo.plg"));
}

}  // namespace
