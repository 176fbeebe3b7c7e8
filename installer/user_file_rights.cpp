/*
 * Reads a file's access list, merges one allow entry for a user into a copy and hands that copy to
 * an applier, stopping with false at the first step that fails.
 */
#include "user_file_rights.h"

#include <aclapi.h>

LocalAcl daclWithModifyRights(const ACL* current, PSID user) {
  EXPLICIT_ACCESSW entry = {};
  entry.grfAccessPermissions = kModifyRights;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = NO_INHERITANCE;
  // With this form ptstrName carries the SID pointer itself, not an account name, hence the cast
  // below.
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(user);
  ACL* built = nullptr;
  if (SetEntriesInAclW(1, &entry, const_cast<ACL*>(current), &built) != ERROR_SUCCESS) return nullptr;
  return LocalAcl(built);
}

bool applyDacl(const std::wstring& path, ACL* dacl) {
  // the entries inherited from the folder are taken afresh from it, the explicit ones as given
  return SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                               nullptr) == ERROR_SUCCESS;
}

bool grantModifyRights(const std::wstring& path, PSID user, const DaclApplier& apply) {
  if (!user) return false;
  ACL* current = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &current, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  // current points into this descriptor, so the descriptor has to stay alive until the merge below
  // has read the list; current is never freed on its own.
  std::unique_ptr<void, LocalFreeDeleter> ownedDescriptor(descriptor);
  LocalAcl dacl = daclWithModifyRights(current, user);
  return dacl && apply(path, dacl.get());
}
