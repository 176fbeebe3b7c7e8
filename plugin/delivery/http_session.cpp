/*
 * Opens the WinHTTP session of a delivery and picks its route by the host. A local host gets a
 * session without a proxy; for other hosts the automatic access type is tried first, and the
 * user's Internet Options are read only when that open fails. Each session is opened asynchronous.
 */
#include "http_session.h"

#include "internet_options_proxy.h"

namespace {

// The address the proxy settings are asked about: only scheme, host and port matter to them.
std::wstring originOf(const ServiceAddress& address) {
  return std::wstring(address.secure ? L"https://" : L"http://") + address.host + L":" +
         std::to_wstring(address.port) + L"/";
}

}  // namespace

HINTERNET openSessionByInternetOptions(const wchar_t* userAgent, const ServiceAddress& address) {
  const ChosenProxy chosen = internetOptionsProxy(originOf(address));
  // Only a named proxy comes with strings, so the other access types pass the null constants.
  if (chosen.accessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    return WinHttpOpen(userAgent, chosen.accessType, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  // chosen lives until the call returns, which keeps both string pointers valid.
  return WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, chosen.proxy.c_str(),
                     chosen.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : chosen.bypass.c_str(),
                     WINHTTP_FLAG_ASYNC);
}

WinHttpHandle openHttpSession(const wchar_t* userAgent, const ServiceAddress& address) {
  if (isLocalHostName(address.host)) {
    return WinHttpHandle(WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  }
  HINTERNET session = WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  // before Windows 8.1 the automatic access type is refused as an invalid parameter
  if (!session) session = openSessionByInternetOptions(userAgent, address);
  // Null when both attempts failed; the caller tests the handle.
  return WinHttpHandle(session);
}

// Applies to this one request and has to be set before it is sent.
void refuseRedirects(HINTERNET request) {
  DWORD features = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
}
