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

// Before the send: the request's own time-outs, so that every step of it is bounded even when
// it is abandoned (a close does not end a step under way everywhere, Wine's WinHTTP among them).
inline void limitNextWait(HINTERNET request, DWORD leftMs);
inline void limitRequest(HINTERNET request, const HttpTimeouts& timeouts) {
  WinHttpSetTimeouts(request, timeouts.resolveMs, timeouts.connectMs, timeouts.sendMs,
                     timeouts.receiveMs);
  limitNextWait(request, static_cast<DWORD>(timeouts.receiveMs));
}

// How long the send step may take in all: the name, the connection, the headers and, where the
// send carries the whole body, the answer's headers too (Wine's asynchronous WinHTTP reports such
// a send complete only once they have arrived).
inline DWORD sendStepLimitMs(const HttpTimeouts& timeouts) {
  return static_cast<DWORD>(timeouts.resolveMs + timeouts.connectMs + timeouts.sendMs +
                            timeouts.receiveMs);
}

// Before the wait for the answer and before each read: only what is left of the answer's time.
// WinHTTP keeps the wait for the headers as an option of its own
// (WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT), which some versions (Wine's among them) do not take
// from the receive time-out, and either applies from the next step on, not to one under way.
inline void limitNextWait(HINTERNET request, DWORD leftMs) {
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &leftMs, sizeof(leftMs));
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &leftMs, sizeof(leftMs));
}
