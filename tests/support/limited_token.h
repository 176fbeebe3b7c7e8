// The limited token of an elevated process, as Windows gives a program that an administrator
// starts without "Run as administrator": null when this process is not elevated (it is limited
// already) or the token cannot be had. The caller closes the handle.
#pragma once
#include <windows.h>

inline HANDLE linkedLimitedToken() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
  TOKEN_ELEVATION elevation = {};
  TOKEN_LINKED_TOKEN linked = {};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(own, TokenElevation, &elevation, sizeof elevation, &size) &&
      elevation.TokenIsElevated;
  const bool got =
      elevated && GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
  CloseHandle(own);
  return got ? linked.LinkedToken : nullptr;
}
