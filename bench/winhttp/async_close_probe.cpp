// What this machine's asynchronous WinHTTP does when a request is closed while a step is under
// way, against a stalling loopback listener of its own. Prints one timeline per scenario: the
// milliseconds since the step was issued at which each status report arrived.
//   async_close_probe.exe [scenario]     (all scenarios without an argument)
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

DWORD g_start = 0;
DWORD since() { return GetTickCount() - g_start; }

struct Probe {
  HANDLE completed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE closing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> lastStatus{0};
  std::atomic<DWORD> lastError{0};
};

const char* statusName(DWORD status) {
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE: return "SENDREQUEST_COMPLETE";
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE: return "WRITE_COMPLETE";
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: return "HEADERS_AVAILABLE";
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: return "DATA_AVAILABLE";
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: return "READ_COMPLETE";
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: return "REQUEST_ERROR";
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: return "HANDLE_CLOSING";
    default: return nullptr;
  }
}

void CALLBACK onStatus(HINTERNET handle, DWORD_PTR value, DWORD status, LPVOID info, DWORD) {
  auto* probe = reinterpret_cast<Probe*>(value);
  const char* name = statusName(status);
  if (!probe || !name) return;
  DWORD error = 0;
  if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR && info) {
    error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
  }
  std::printf("  %6lu ms  %s%s%s (handle %p)\n", since(), name, error ? " error " : "",
              error ? std::to_string(error).c_str() : "", static_cast<void*>(handle));
  std::fflush(stdout);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    SetEvent(probe->closing);
    return;
  }
  probe->lastStatus = status;
  probe->lastError = error;
  SetEvent(probe->completed);
}

// A listener that takes one connection, reads the head and readBytes of the body (all of it when
// readBytes is -1), then waits holdMs and answers (answer empty: closes without a word).
class Stall {
 public:
  Stall(long long readBytes, DWORD holdMs, std::string answer)
      : readBytes_(readBytes), holdMs_(holdMs), answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener_, 4);
    int length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Stall() {
    thread_.join();
    closesocket(listener_);
  }
  int port() const { return port_; }
  long long received() const { return received_; }

 private:
  void serve() {
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    int small = 65536;
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof(small));
    std::string data;
    char buffer[65536];
    while (data.find("\r\n\r\n") == std::string::npos) {
      int got = recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      data.append(buffer, got);
    }
    size_t head = data.find("\r\n\r\n");
    long long body = head == std::string::npos ? 0 : static_cast<long long>(data.size() - head - 4);
    size_t at = data.find("Content-Length:");
    long long declared = at == std::string::npos ? 0 : std::atoll(data.c_str() + at + 15);
    long long want = readBytes_ < 0 ? declared : readBytes_;
    while (body < want) {
      int got = recv(client, buffer, static_cast<int>(std::min<long long>(sizeof(buffer), want - body)), 0);
      if (got <= 0) break;
      body += got;
    }
    received_ = body;
    Sleep(holdMs_);
    if (!answer_.empty()) send(client, answer_.data(), static_cast<int>(answer_.size()), 0);
    closesocket(client);
  }

  long long readBytes_;
  DWORD holdMs_;
  std::string answer_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<long long> received_{0};
  std::thread thread_;
};

struct Handles {
  HINTERNET session = nullptr, connection = nullptr, request = nullptr;
  Probe probe;
  ~Handles() {
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
  }
};

bool openRequest(Handles& h, int port, bool withCallback = true) {
  h.session = WinHttpOpen(L"probe", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr,
                          WINHTTP_FLAG_ASYNC);
  h.connection = WinHttpConnect(h.session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
  h.request = WinHttpOpenRequest(h.connection, L"POST", L"/probe", nullptr, nullptr, nullptr, 0);
  if (!h.request) return false;
  DWORD_PTR value = reinterpret_cast<DWORD_PTR>(&h.probe);
  WinHttpSetOption(h.request, WINHTTP_OPTION_CONTEXT_VALUE, &value, sizeof(value));
  if (withCallback) {
    WinHttpSetStatusCallback(h.request, onStatus,
                             WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
  }
  return true;
}

void limit(HINTERNET request, int ms) {
  WinHttpSetTimeouts(request, ms, ms, ms, ms);
  DWORD value = static_cast<DWORD>(ms);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof(value));
}

bool awaitStep(Probe& probe, DWORD ms, const char* step) {
  bool done = WaitForSingleObject(probe.completed, ms) == WAIT_OBJECT_0;
  if (!done) std::printf("  %6lu ms  (%s still under way)\n", since(), step);
  return done && probe.lastStatus != WINHTTP_CALLBACK_STATUS_REQUEST_ERROR;
}

void closeAndWatch(Handles& h, DWORD watchMs, bool parentsToo = false) {
  std::printf("  %6lu ms  WinHttpCloseHandle(request) -> %d\n", since(),
              WinHttpCloseHandle(h.request));
  if (parentsToo) {
    WinHttpCloseHandle(h.connection);
    WinHttpCloseHandle(h.session);
    h.connection = h.session = nullptr;
    std::printf("  %6lu ms  connection and session closed too\n", since());
  }
  DWORD closedAt = GetTickCount();
  bool closing = WaitForSingleObject(h.probe.closing, watchMs) == WAIT_OBJECT_0;
  if (closing) {
    std::printf("  closing reported %lu ms after the close\n", GetTickCount() - closedAt);
  } else {
    std::printf("  no HANDLE_CLOSING within %lu ms of the close\n", watchMs);
  }
  // the next handle of the process, for the question whether the value comes again
  HINTERNET next = WinHttpOpen(L"probe", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  std::printf("  the next WinHttpOpen gives %p (%s the closed request's value)\n",
              static_cast<void*>(next), next == h.request ? "the same as" : "not");
  if (next) WinHttpCloseHandle(next);
}

const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";

// A send that carries the whole body, to a service that answers after answerMs, with limits of
// 2000 ms: when does the send report completion, and what follows without being asked for?
void sendWithWholeBody(DWORD answerMs) {
  std::printf("send with the whole body (limits 2000 ms, the answer after %lu ms)\n", answerMs);
  Stall stall(-1, answerMs, kAnswer);
  Handles h;
  if (!openRequest(h, stall.port())) return;
  limit(h.request, 2000);
  g_start = GetTickCount();
  const char body[] = "{}";
  WinHttpSendRequest(h.request, nullptr, 0, const_cast<char*>(body), 2, 2,
                     reinterpret_cast<DWORD_PTR>(&h.probe));
  if (awaitStep(h.probe, 8000, "send")) {
    Sleep(200);  // whatever else comes unasked shows here
    std::printf("  %6lu ms  WinHttpReceiveResponse -> %d\n", since(),
                WinHttpReceiveResponse(h.request, nullptr));
    awaitStep(h.probe, 8000, "receive");
  }
  closeAndWatch(h, 8000);
}
void answerInTime() { sendWithWholeBody(1000); }
void answerLaterThanTheLimit() { sendWithWholeBody(4000); }

// A close while ReceiveResponse waits for a service that answers after 6 s; with parentsToo
// the connection and the session are closed right after the request.
void closeDuringReceiveWith(bool parentsToo) {
  std::printf("close during a pending ReceiveResponse%s (no limit set; the service answers at 6000 ms)\n",
              parentsToo ? ", connection and session closed too" : "");
  Stall stall(-1, 6000, kAnswer);
  Handles h;
  if (!openRequest(h, stall.port())) return;
  g_start = GetTickCount();
  // the body goes by WriteData, as the upload's does, so the send itself does not wait
  WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 2, reinterpret_cast<DWORD_PTR>(&h.probe));
  if (!awaitStep(h.probe, 5000, "send")) return;
  static char body[] = "{}";
  WinHttpWriteData(h.request, body, 2, nullptr);
  if (!awaitStep(h.probe, 5000, "write")) return;
  WinHttpReceiveResponse(h.request, nullptr);
  Sleep(500);
  closeAndWatch(h, 10000, parentsToo);
}

void closeDuringReceive() { closeDuringReceiveWith(false); }
void closeAllDuringReceive() { closeDuringReceiveWith(true); }

// A close while a write is blocked: the service read 64 KiB and stopped reading for 6 s.
void closeDuringBlockedWrite() {
  std::printf("close during a blocked WriteData (send limit 3000 ms; the service stops reading)\n");
  Stall stall(65536, 6000, std::string());
  Handles h;
  if (!openRequest(h, stall.port())) return;
  limit(h.request, 3000);
  const DWORD total = 64u << 20;
  g_start = GetTickCount();
  WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, total, reinterpret_cast<DWORD_PTR>(&h.probe));
  if (!awaitStep(h.probe, 5000, "send")) return;
  static char piece[65536];
  for (DWORD sent = 0; sent < total; sent += sizeof(piece)) {
    WinHttpWriteData(h.request, piece, sizeof(piece), nullptr);
    if (!awaitStep(h.probe, 1000, "write")) break;
  }
  closeAndWatch(h, 10000);
}

// Without a status callback no HANDLE_CLOSING can be seen at all, and with it removed on close
// none arrives: the one report that says the context may go is lost.
void callbackRemovedBeforeTheClose() {
  std::printf("status callback set to NULL before the close of an idle request\n");
  Stall stall(-1, 0, kAnswer);
  Handles h;
  if (!openRequest(h, stall.port())) return;
  g_start = GetTickCount();
  WinHttpSetStatusCallback(h.request, nullptr, 0, 0);
  closeAndWatch(h, 2000);
}

}  // namespace

int main(int argc, char** argv) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const std::string only = argc > 1 ? argv[1] : "";
  struct Scenario {
    const char* name;
    void (*run)();
  } scenarios[] = {{"answer-in-time", answerInTime},
                   {"answer-late", answerLaterThanTheLimit},
                   {"close-receive", closeDuringReceive},
                   {"close-all-receive", closeAllDuringReceive},
                   {"close-write", closeDuringBlockedWrite},
                   {"no-callback", callbackRemovedBeforeTheClose}};
  for (const Scenario& s : scenarios) {
    if (!only.empty() && only != s.name) continue;
    s.run();
    std::printf("\n");
  }
  WSACleanup();
  return 0;
}
