// Which Windows account an install is for. The host, and so the plug-in, runs as the account
// signed in to this session; the installer may run as another one (an administrator's password
// typed at the elevation prompt, "Run as different user"), whose profile and data protection
// are of no use to the first.
#pragma once
#include <string>

struct AccountName {
  std::wstring domain;
  std::wstring user;
};

// The user and domain of the current session (WTSQuerySessionInformationW, which needs no
// privilege); empty parts when they cannot be read.
AccountName sessionAccount();
// The account of this process's token (LookupAccountSidW); empty parts when it cannot be read.
AccountName installerAccount();

// Both names read in full and naming the same account; Windows matches account names without
// regard to case.
bool isSameAccount(const AccountName& session, const AccountName& installer);

// Whether this process's token is elevated (TokenElevation).
bool installerIsElevated();
