// What both HTTP deliveries do alike when they open a session and a request.
#pragma once
#include <windows.h>
#include <winhttp.h>

#include "service_address.h"
#include "winhttp_handle.h"

// An asynchronous session (its requests are driven by AsyncRequest) for a request to address. Loopback hosts are reached directly, never
// through a proxy; every other host through the system's proxy settings (those the browser
// uses), or WinHTTP's own proxy setting where WinHTTP does not know the automatic access type.
WinHttpHandle openHttpSession(const wchar_t* userAgent, const ServiceAddress& address);

// The answer to this request is the one taken: a redirect is not followed, so neither the
// archive nor the key ever goes to an address the user did not configure.
void refuseRedirects(HINTERNET request);
