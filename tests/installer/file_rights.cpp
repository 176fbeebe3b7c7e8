#include "file_rights.h"

#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>

#include "test_paths.h"
#include "win_handles.h"

// A SID has variable length, so its own header decides how many bytes are copied.
std::vector<BYTE> sidBytes(PSID sid) {
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

void PrintTo(const Ace& ace, std::ostream* out) {
  wchar_t* text = nullptr;
  std::string sid = "(no SID)";
  if (ConvertSidToStringSidW(const_cast<BYTE*>(ace.sid.data()), &text)) {
    sid.assign(text, text + wcslen(text));
    LocalFree(text);
  }
  *out << "{type " << int(ace.type) << ", flags " << int(ace.flags) << ", mask 0x" << std::hex
       << ace.mask << std::dec << ", " << sid << "}";
}

// A null list gives no entries, and an entry that cannot be read ends the copy with those gathered
// so far.
std::vector<Ace> acesOf(const ACL* acl) {
  std::vector<Ace> aces;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(acl), i, reinterpret_cast<void**>(&ace))) break;
    // SidStart is only the first part of the SID, which continues in the bytes behind the
    // structure; its address therefore serves as the SID's.
    aces.push_back({ace->Header.AceType, ace->Header.AceFlags, ace->Mask, sidBytes(&ace->SidStart)});
  }
  return aces;
}

std::vector<BYTE> currentUser() {
  HANDLE raw = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw));
  UniqueHandle token(raw);
  BYTE buffer[256] = {};
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size));
  // The SID pointer leads into the local buffer, so the bytes are copied out before the function
  // returns.
  return sidBytes(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

std::vector<Ace> fileAces(const std::wstring& path) {
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<Ace> aces = acesOf(dacl);
  // dacl points into descriptor and is not freed by itself; the entries have to be copied before
  // this call.
  LocalFree(descriptor);
  return aces;
}

// Flags of 0 mean an entry set on the file itself: it is neither inherited nor passed on.
Ace modifyEntryFor(const std::vector<BYTE>& user) {
  return {ACCESS_ALLOWED_ACE_TYPE, 0, kModifyRights, user};
}

bool grantModify(const std::wstring& path, const std::vector<BYTE>& user) {
  ACL* current = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &current, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  EXPLICIT_ACCESSW entry = {};
  entry.grfAccessPermissions = kModifyRights;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = NO_INHERITANCE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
  entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<BYTE*>(user.data()));
  ACL* built = nullptr;
  const bool made = SetEntriesInAclW(1, &entry, current, &built) == ERROR_SUCCESS;
  LocalFree(descriptor);
  if (!made) return false;
  const bool applied =
      SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, built, nullptr) ==
      ERROR_SUCCESS;
  LocalFree(built);
  return applied;
}

std::vector<Ace> explicitAces(const std::wstring& path) {
  std::vector<Ace> own;
  for (const Ace& ace : fileAces(path)) {
    if (!(ace.flags & INHERITED_ACE)) own.push_back(ace);
  }
  return own;
}

bool fileSecurityIsKept(const std::wstring& folder) {
  const std::wstring probe = folder + L"\\security-probe";
  writeBytes(probe, "");
  BYTE everyone[SECURITY_MAX_SID_SIZE] = {};
  DWORD size = sizeof everyone;
  CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
  if (!grantModify(probe, sidBytes(everyone))) return false;
  const std::vector<Ace> back = fileAces(probe);
  DeleteFileW(probe.c_str());
  return !back.empty() && back.front() == modifyEntryFor(sidBytes(everyone));
}

