// The scheme, host and port of a configured service address, as both HTTP deliveries use them.
#pragma once
#include <windows.h>
#include <winhttp.h>

#include <string>

struct ServiceAddress {
  bool secure = false;  // https: the request is opened with WINHTTP_FLAG_SECURE
  std::wstring host;
  INTERNET_PORT port = 0;  // the scheme's default when the address names none
};

// Takes the address apart with WinHttpCrackUrl (host up to 255 characters, path up to 511).
// The address's own path is not used: each delivery has its fixed request path.
bool crackServiceAddress(const std::wstring& url, ServiceAddress& address);

// True when host names this machine: "localhost", an IPv4 address in 127.0.0.0/8, or ::1.
bool isLocalHostName(const std::wstring& host);

// An absolute http:// or https:// address with a host, of at most kLongestWebAddress
// characters, none of them a blank, a control character or a double quote: the only kind of
// address the plug-in lets the browser open on the service's word.
bool isWebAddress(const std::wstring& url);
inline constexpr size_t kLongestWebAddress = 8192;
