/*
 * Reads the current user's Internet Options, has WinHTTP evaluate the automatic settings they ask
 * for, and reduces both to one proxy choice. internetOptionsProxy runs the steps in a fixed order:
 * read, look up, choose, free. The choice copies the strings it needs, so WinHTTP's own strings
 * can be freed only after it.
 */
#include "internet_options_proxy.h"

#include "winhttp_handle.h"

namespace {

// A std::wstring must not be built from a null pointer, and WinHTTP leaves unset strings null.
std::wstring text(const wchar_t* value) { return value ? value : L""; }

// The strings WinHTTP hands out are the caller's to free with GlobalFree.
void freeText(LPWSTR value) {
  if (value) GlobalFree(value);
}

AutomaticProxy lookUpAutomaticProxy(const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& options,
                                    const std::wstring& url) {
  // found stays false on each early return, which sends the choice on to the proxy typed in by
  // hand.
  AutomaticProxy automatic;
  WINHTTP_AUTOPROXY_OPTIONS lookUp{};
  // Both flags can be set together; WinHTTP then tries detection before the script's address.
  if (options.fAutoDetect) {
    lookUp.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    lookUp.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (options.lpszAutoConfigUrl && *options.lpszAutoConfigUrl) {
    lookUp.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    lookUp.lpszAutoConfigUrl = options.lpszAutoConfigUrl;
  }
  if (!lookUp.dwFlags) return automatic;
  // the configuration script may itself sit behind a signed-in proxy
  lookUp.fAutoLogonIfChallenged = TRUE;
  // a synchronous session of its own: the delivery's is asynchronous
  WinHttpHandle session(WinHttpOpen(L"VIMO-PRO100-Plugin", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return automatic;
  // The strings put into info are freed by internetOptionsProxy, not here.
  automatic.found = WinHttpGetProxyForUrl(session.get(), url.c_str(), &lookUp, &automatic.info) != FALSE;
  return automatic;
}

}  // namespace

ChosenProxy proxyFromInternetOptions(const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& options,
                                     const AutomaticProxy& automatic) {
  ChosenProxy chosen;
  if (automatic.found && automatic.info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY &&
      automatic.info.lpszProxy && *automatic.info.lpszProxy) {
    chosen.accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    chosen.proxy = automatic.info.lpszProxy;
    chosen.bypass = text(automatic.info.lpszProxyBypass);
    return chosen;
  }
  // A direct connection is an answer too: when the script says so, a proxy typed in by hand is not
  // used.
  if (automatic.found && automatic.info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY) {
    chosen.accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
    return chosen;
  }
  if (options.lpszProxy && *options.lpszProxy) {
    chosen.accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    chosen.proxy = options.lpszProxy;
    chosen.bypass = text(options.lpszProxyBypass);
  }
  // With no automatic answer and no typed proxy, chosen still holds its default access type.
  return chosen;
}

ChosenProxy internetOptionsProxy(const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG options{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&options)) return ChosenProxy();
  AutomaticProxy automatic = lookUpAutomaticProxy(options, url);
  ChosenProxy chosen = proxyFromInternetOptions(options, automatic);
  freeText(automatic.info.lpszProxy);
  freeText(automatic.info.lpszProxyBypass);
  freeText(options.lpszAutoConfigUrl);
  freeText(options.lpszProxy);
  freeText(options.lpszProxyBypass);
  return chosen;
}
