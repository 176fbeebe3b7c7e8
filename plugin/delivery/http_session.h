// What both HTTP deliveries do alike when they open a session and a request.
#pragma once
#include <windows.h>
#include <winhttp.h>

#include "service_address.h"
#include "winhttp_handle.h"

// An asynchronous session (its requests are driven by AsyncRequest) for a request to address.
// Loopback hosts are reached directly, never through a proxy; every other host through the
// system's proxy settings (those the browser uses), read from Internet Options where WinHTTP
// does not know the automatic access type (before Windows 8.1).
WinHttpHandle openHttpSession(const wchar_t* userAgent, const ServiceAddress& address);

// The session as Windows before 8.1 gets it: the proxy of the user's Internet Options for
// address, or WinHTTP's own setting when they name none. Null when WinHttpOpen fails.
HINTERNET openSessionByInternetOptions(const wchar_t* userAgent, const ServiceAddress& address);

// The answer to this request is the one taken: a redirect is not followed, so neither the
// archive nor the key ever goes to an address the user did not configure.
void refuseRedirects(HINTERNET request);
