// Which Windows account the installed plug-in works for. A standard user who elevates the
// installer by typing an administrator's password runs it as that administrator, while the host
// and the plug-in later run as the user signed in at the desktop: the owner of the shell.
#pragma once
#include <windows.h>

#include <vector>

// A SID in a buffer that owns it; empty when none could be read.
using Sid = std::vector<BYTE>;

// The user of a process's token.
Sid tokenUserOf(HANDLE process);

// The two accounts an install concerns.
struct InstallAccounts {
  Sid interactive;  // the shell's owner: the account that will run the host
  Sid installer;    // this process's token user
  bool sameAccount() const { return interactive == installer; }
};

// The shell's owner through GetShellWindow, or the installer's own token user when there is no
// shell or its owner cannot be read.
InstallAccounts installAccounts();
