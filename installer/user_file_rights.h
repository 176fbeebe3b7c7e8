// Modify rights on the two files the plug-in writes at run time, for the account that runs the
// host. An installer elevated to write under Program Files leaves files that this user, running
// the host without elevation, may not change; these rights close that gap for those files only.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

// What Windows' security dialog calls "Modify": read, write, execute and delete, no change of
// rights or owner.
inline constexpr DWORD kModifyRights =
    FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using LocalAcl = std::unique_ptr<ACL, LocalFreeDeleter>;

// The file's access list as it is plus one explicit entry allowing kModifyRights to user,
// inherited by nothing. Null when the list cannot be built.
LocalAcl daclWithModifyRights(const ACL* current, PSID user);

// Puts a built access list on a file; true on success.
using DaclApplier = std::function<bool(const std::wstring& path, ACL* dacl)>;
bool applyDacl(const std::wstring& path, ACL* dacl);

// Adds the modify entry for user to the file's access list. Everything else on the file stays;
// other files and the folder are not touched.
bool grantModifyRights(const std::wstring& path, PSID user, const DaclApplier& apply = applyDacl);
