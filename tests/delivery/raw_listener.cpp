/*
 * Listens on a loopback port that the system picks and serves it from one background thread, one
 * connection at a time, until the destructor sets the stop flag. A request's head is stored under
 * the mutex before its answer is sent, so a client that has its answer already finds the request
 * in heads().
 */
#include "raw_listener.h"

#include <cstdlib>

RawListener::RawListener(std::string answer) : answer_(std::move(answer)) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(socket_, 8) != 0) {
    // port_ stays 0 and no thread starts, which is how listening() reports the failure.
    return;
  }
  int length = sizeof(address);
  // Binding to port 0 let the system choose, so the real port is known only from here.
  getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawListener::~RawListener() {
  stop_ = true;
  // The thread uses socket_ until it ends, so the join comes before the close.
  if (thread_.joinable()) thread_.join();
  closesocket(socket_);
  WSACleanup();
}

std::wstring RawListener::url(const std::wstring& path) const {
  return L"http://127.0.0.1:" + std::to_wstring(port_) + path;
}

std::vector<std::string> RawListener::heads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heads_;
}

void RawListener::serve() {
  while (!stop_) {
    // a short wait, so that the destructor never waits long for the thread
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval wait{0, 100000};
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
    SOCKET client = accept(socket_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    answerOne(client);
    closesocket(client);
  }
}

void RawListener::answerOne(SOCKET client) {
  DWORD limit = 5000;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof(limit));
  std::string data;
  char buffer[65536];
  size_t end = std::string::npos;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    int got = recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) return;
    data.append(buffer, got);
  }
  std::string head = data.substr(0, end + 4);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    heads_.push_back(head);
  }
  // the whole declared body is read first: answering earlier resets the connection
  size_t declared = 0;
  size_t at = head.find("\r\nContent-Length:");
  if (at == std::string::npos) at = head.find("\r\ncontent-length:");
  // 17 is the length of "\r\nContent-Length:" in either spelling; strtoul skips the space after
  // it. Without the header, declared stays 0 and no body is awaited.
  if (at != std::string::npos) declared = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  // The last read may have brought part of the body along with the head.
  size_t received = data.size() - head.size();
  while (received < declared) {
    int got = recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) return;
    received += got;
  }
  send(client, answer_.data(), static_cast<int>(answer_.size()), 0);
  shutdown(client, SD_SEND);
}
