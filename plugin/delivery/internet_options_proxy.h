// The proxy that the user set in Internet Options, read explicitly: before Windows 8.1 WinHTTP
// knows no access type that follows it, and its default one ignores it.
#pragma once
#include <windows.h>
#include <winhttp.h>

#include <string>

// How a session should reach one address: WinHttpOpen's access type, and for a named proxy its
// list and bypass list.
struct ChosenProxy {
  DWORD accessType = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  std::wstring proxy;
  std::wstring bypass;
};

// What the automatic settings (detection, a configuration script) gave for the address: found
// is false when they were not asked for or gave nothing.
struct AutomaticProxy {
  bool found = false;
  WINHTTP_PROXY_INFO info{};
};

// The documented order: the automatic settings' answer when there is one, else the proxy typed
// in by hand, else WinHTTP's own setting.
ChosenProxy proxyFromInternetOptions(const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& options,
                                     const AutomaticProxy& automatic);

// Reads the current user's Internet Options (WinHttpGetIEProxyConfigForCurrentUser) and, when
// they ask for automatic settings, WinHttpGetProxyForUrl for url; WinHTTP's own setting when
// they cannot be read.
ChosenProxy internetOptionsProxy(const std::wstring& url);
