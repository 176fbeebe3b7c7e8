// A loopback listener inside the test program that answers every request with one fixed answer
// and records what arrived: the far end of a redirect, or a proxy. Unlike the loopback service
// it can say anything, headers included.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RawListener {
 public:
  // answer: the whole HTTP answer, sent after the request's head and declared body arrived.
  explicit RawListener(std::string answer);
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  std::wstring url(const std::wstring& path = L"") const;
  // The request heads received so far (request line and headers).
  std::vector<std::string> heads() const;

 private:
  void serve();
  void answerOne(SOCKET client);

  std::string answer_;
  SOCKET socket_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};
