/*
 * Reads both account SIDs through the same token query, once for this process and once for the
 * process that owns the shell window; a step that fails yields an empty SID.
 */
#include "interactive_user.h"

#include "win_handles.h"

Sid tokenUserOf(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  UniqueHandle token(raw);
  DWORD size = 0;
  // asks only for the size; this call is expected to fail, so its result is ignored
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size, 0);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  // the SID points into buffer, so its bytes are copied out before buffer goes
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return Sid(bytes, bytes + GetLengthSid(sid));
}

namespace {

Sid shellOwner() {
  HWND shell = GetShellWindow();
  if (!shell) return {};
  DWORD processId = 0;
  if (!GetWindowThreadProcessId(shell, &processId) || processId == 0) return {};
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process.valid()) return {};
  return tokenUserOf(process.get());
}

}  // namespace

InstallAccounts installAccounts() {
  InstallAccounts accounts;
  accounts.installer = tokenUserOf(GetCurrentProcess());
  accounts.interactive = shellOwner();
  // sameAccount() then holds, as it does when neither SID could be read
  if (accounts.interactive.empty()) accounts.interactive = accounts.installer;
  return accounts;
}
