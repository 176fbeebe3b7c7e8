// Modify rights for a user on a file: the access list built for it, the call that
// puts it on the file, and what GetNamedSecurityInfoW reads back where the file system keeps it.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "file_rights.h"
#include "test_paths.h"
#include "user_file_rights.h"

namespace {

// The value is the OR of FILE_GENERIC_READ (0x120089), FILE_GENERIC_WRITE (0x120116),
// FILE_GENERIC_EXECUTE (0x1200A0) and DELETE (0x10000). Changing permissions or taking ownership
// is not part of it.
TEST(ModifyRights, AreWhatTheSecurityDialogCallsModify) {
  EXPECT_EQ(kModifyRights, 0x1301BFu);
}

TEST(ModifyRights, AddOneExplicitEntryForTheUserAndKeepEveryOther) {
  const std::wstring file = freshScratchFolder(L"rights_built") + L"\\vimo.ini";
  writeBytes(file, "x");
  std::vector<BYTE> user = currentUser();
  const std::vector<Ace> before = fileAces(file);

  // current points into the memory of descriptor, so it is not freed by itself and is valid only
  // until LocalFree below. The new list is read after that call and therefore has to own its
  // entries.
  ACL* current = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &current, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalAcl built = daclWithModifyRights(current, user.data());
  LocalFree(descriptor);
  ASSERT_TRUE(built);

  // A file with n entries must end up with n + 1: the user's in front and the old ones after it in
  // their old order.
  std::vector<Ace> expected = {modifyEntryFor(user)};  // explicit entries come first
  expected.insert(expected.end(), before.begin(), before.end());
  EXPECT_EQ(acesOf(built.get()), expected);
}

TEST(ModifyRights, TheUsersListIsAppliedToThatFileOnly) {
  const std::wstring file = freshScratchFolder(L"rights_applied") + L"\\vimo.log";
  writeBytes(file, "");
  const std::vector<Ace> before = fileAces(file);
  std::vector<std::wstring> paths;
  std::vector<Ace> applied;
  // Stands in for the call that changes the file, so the test works on file systems that keep no
  // access lists. The entries are copied out during the call, while dacl is valid.
  const DaclApplier record = [&](const std::wstring& path, ACL* dacl) {
    paths.push_back(path);
    applied = acesOf(dacl);
    return true;
  };

  std::vector<BYTE> user = currentUser();
  EXPECT_TRUE(grantModifyRights(file, user.data(), record));
  EXPECT_EQ(paths, std::vector<std::wstring>{file});
  std::vector<Ace> expected = {modifyEntryFor(user)};
  expected.insert(expected.end(), before.begin(), before.end());
  EXPECT_EQ(applied, expected);

  // Cleared so that the last check speaks of the failed call alone: for a missing file the applier
  // must not be reached at all.
  paths.clear();
  EXPECT_FALSE(grantModifyRights(file + L".missing", user.data(), record));
  EXPECT_TRUE(paths.empty());
}

TEST(ModifyRights, ReadBackFromTheFileWhereFileSecurityIsKept) {
  const std::wstring folder = freshScratchFolder(L"rights_read_back");
  // Where access lists are not kept there is nothing to read back, so the test is skipped rather
  // than failed.
  if (!fileSecurityIsKept(folder)) {
    GTEST_SKIP() << kSecurityNotKept;
  }
  const std::wstring file = folder + L"\\vimo.ini";
  writeBytes(file, "x");
  std::vector<BYTE> user = currentUser();
  ASSERT_TRUE(grantModifyRights(file, user.data()));
  const std::vector<Ace> back = fileAces(file);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.front(), modifyEntryFor(user));
}

}  // namespace
