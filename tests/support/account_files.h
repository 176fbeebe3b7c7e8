// The running account's own settings file and log, where the plug-in keeps them: tests start
// without them and read the log from there. Every test program of the Wine prefix shares them.
#pragma once
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "account_folders.h"

inline void removeAccountFiles() {
  DeleteFileW(accountSettingsPath().c_str());
  DeleteFileW(accountLogPath().c_str());
}

// The account's log as bytes; empty when there is none.
inline std::string accountLogBytes() {
  std::ifstream in(std::filesystem::path(accountLogPath()), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
