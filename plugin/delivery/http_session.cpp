/*
 * Opens asynchronous WinHTTP sessions, with the proxy chosen by host, and turns redirects off for
 * single requests.
 */
#include "http_session.h"

WinHttpHandle openHttpSession(const wchar_t* userAgent, const ServiceAddress& address) {
  if (isLocalHostName(address.host)) {
    return WinHttpHandle(WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  }
  HINTERNET session = WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  // before Windows 8.1 the automatic access type is refused as an invalid parameter
  if (!session) {
    // Tried after any failure of the first open; if this one fails too, the returned handle is
    // empty and tests false.
    session = WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  return WinHttpHandle(session);
}

void refuseRedirects(HINTERNET request) {
  // WinHTTP takes this option on request handles only, so each request needs it before its send.
  DWORD features = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
}
