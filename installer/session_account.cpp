/*
 * Reads two account names, the session's through Windows Terminal Services and the installer's
 * through its process token, and compares them. A failed query yields empty strings rather than an
 * error. The comparison takes any empty part as a mismatch, so an unreadable name counts as a
 * different account.
 */
#include "session_account.h"

#include <windows.h>
#include <wtsapi32.h>

#include <vector>

#include "win_handles.h"

namespace {

std::wstring sessionText(WTS_INFO_CLASS what) {
  LPWSTR text = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, &text,
                                   &bytes) ||
      !text)
    return {};
  // The buffer belongs to the WTS library, so the text is copied before it is freed.
  std::wstring value(text);
  WTSFreeMemory(text);
  return value;
}

UniqueHandle ownToken() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  return UniqueHandle(raw);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
  // Ordinal comparison ignores the locale: PC\Admin equals pc\ADMIN under any language setting.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

AccountName sessionAccount() {
  return {sessionText(WTSDomainName), sessionText(WTSUserName)};
}

AccountName installerAccount() {
  UniqueHandle token = ownToken();
  if (!token.valid()) return {};
  DWORD size = 0;
  // Expected to fail: without a buffer it only reports the size, because a SID's length varies.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size, 0);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  // Points into buffer, which must outlive the lookup below.
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  wchar_t user[256] = {}, domain[256] = {};
  DWORD userChars = 256, domainChars = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, user, &userChars, domain, &domainChars, &use)) return {};
  return {domain, user};
}

bool isSameAccount(const AccountName& session, const AccountName& installer) {
  // Without this check two failed reads would match, empty against empty.
  for (const AccountName* name : {&session, &installer}) {
    if (name->domain.empty() || name->user.empty()) return false;
  }
  return sameName(session.domain, installer.domain) && sameName(session.user, installer.user);
}

bool installerIsElevated() {
  UniqueHandle token = ownToken();
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  return token.valid() &&
         GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}
