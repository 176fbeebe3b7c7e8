#include "browser_open.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

void openInBrowser(const std::wstring& address) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // S_FALSE counts too; a thread already in another apartment (RPC_E_CHANGED_MODE) is not ours
  if (com == S_OK || com == S_FALSE) CoUninitialize();
}
