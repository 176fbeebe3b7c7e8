// Access lists as the tests compare them: entries in order, read back from files.
#pragma once
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

struct Ace {
  BYTE type, flags;
  DWORD mask;
  std::vector<BYTE> sid;
  bool operator==(const Ace&) const = default;
};
// A failed comparison names the SID ("S-1-5-21-...") and the mask.
void PrintTo(const Ace& ace, std::ostream* out);

std::vector<BYTE> sidBytes(PSID sid);
std::vector<Ace> acesOf(const ACL* acl);
// The user of this process's token.
std::vector<BYTE> currentUser();
// The file's access list through GetNamedSecurityInfoW.
std::vector<Ace> fileAces(const std::wstring& path);
// What Windows' security dialog calls "Modify", as earlier installers granted it.
inline constexpr DWORD kModifyRights =
    FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
Ace modifyEntryFor(const std::vector<BYTE>& user);
// Adds an explicit Modify entry for user to the file's list, as earlier installers did; true
// when the list was put on the file.
bool grantModify(const std::wstring& path, const std::vector<BYTE>& user);
// The entries the file holds of its own, not handed down by its folder.
std::vector<Ace> explicitAces(const std::wstring& path);

// Whether the file system under folder keeps an access list put on a file.
bool fileSecurityIsKept(const std::wstring& folder);
inline constexpr char kSecurityNotKept[] =
    "this file system does not keep access lists put on files (Wine 8: SetNamedSecurityInfoW "
    "succeeds, GetNamedSecurityInfoW then gives the list it derives from the Unix mode: SYSTEM "
    "and the user full control, Everyone read and execute)";
