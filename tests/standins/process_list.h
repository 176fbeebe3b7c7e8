// For test programs under Wine: whether a program of that name runs in the prefix right now,
// to see that a child was ended and waited for. Header only, so that any test area can use it.
#pragma once
#include <windows.h>
#include <tlhelp32.h>

#include "win_handles.h"

namespace standins {

inline bool processRunning(const wchar_t* exeName) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, exeName) == 0) return true;
  }
  return false;
}

}  // namespace standins
