// WinHTTP time-outs of one request, in milliseconds, as WinHttpSetTimeouts takes them.
#pragma once
#include <windows.h>
#include <winhttp.h>

struct HttpTimeouts {
  int resolveMs;
  int connectMs;
  int sendMs;
  int receiveMs;
};

// The cloud upload waits long for a large archive; the local bridge answers at once or not at all.
inline constexpr HttpTimeouts kUploadTimeouts{10000, 15000, 180000, 180000};
inline constexpr HttpTimeouts kBridgeTimeouts{3000, 3000, 5000, 5000};

// The receive time-out also bounds the wait for the answer's headers. WinHTTP keeps that wait
// as an option of its own (WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT), which some versions (Wine's
// among them) do not take from WinHttpSetTimeouts; set on the request, a service that never
// answers ends the request after the receive time-out everywhere.
inline void limitWaitForAnswer(HINTERNET request, const HttpTimeouts& timeouts) {
  DWORD limit = static_cast<DWORD>(timeouts.receiveMs);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &limit, sizeof(limit));
}
