#include "service_address.h"

#include "text_encoding.h"

bool crackServiceAddress(const std::wstring& url, ServiceAddress& address) {
  wchar_t host[256] = {};
  wchar_t path[512] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 512;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return false;
  address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  address.host.assign(host, parts.dwHostNameLength);
  address.port = parts.nPort;
  return true;
}

namespace {

// Four decimal parts of 0..255, the first one 127.
bool isIpv4Loopback(const std::wstring& host) {
  int parts = 0;
  int value = -1;
  int first = -1;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == L'.') {
      if (value < 0) return false;
      if (parts == 0) first = value;
      ++parts;
      value = -1;
      continue;
    }
    if (host[i] < L'0' || host[i] > L'9') return false;
    value = (value < 0 ? 0 : value * 10) + (host[i] - L'0');
    if (value > 255) return false;
  }
  return parts == 4 && first == 127;
}

}  // namespace

bool isLocalHostName(const std::wstring& host) {
  return equalsIgnoringCase(host, L"localhost") || isIpv4Loopback(host) ||
         host == L"::1" || host == L"[::1]";
}

bool isWebAddress(const std::wstring& url) {
  if (url.size() > kLongestWebAddress) return false;
  // a blank, a control character or a quote would let the text reach the shell as more than
  // one address or as switches
  for (wchar_t c : url) {
    if (c <= 0x20 || c == L'"' || c == 0x7F) return false;
  }
  // pointers into the text instead of buffers, so that a long editor address is not refused
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  // the scheme must be followed by "//" and a host, not be a relative or opaque form
  const size_t afterScheme = parts.dwSchemeLength + 1;
  if (url.compare(afterScheme, 2, L"//") != 0) return false;
  return parts.dwHostNameLength > 0;
}
