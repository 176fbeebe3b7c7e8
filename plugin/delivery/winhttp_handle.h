// Owner of one WinHTTP handle (session, connection or request), closed on every path.
#pragma once
#include <windows.h>
#include <winhttp.h>

#include <utility>

class WinHttpHandle {
 public:
  WinHttpHandle() = default;
  explicit WinHttpHandle(HINTERNET h) : h_(h) {}
  WinHttpHandle(const WinHttpHandle&) = delete;
  WinHttpHandle& operator=(const WinHttpHandle&) = delete;
  WinHttpHandle(WinHttpHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  WinHttpHandle& operator=(WinHttpHandle&& o) noexcept {
    if (this != &o) { reset(); h_ = std::exchange(o.h_, nullptr); }
    return *this;
  }
  ~WinHttpHandle() { reset(); }
  explicit operator bool() const { return h_ != nullptr; }
  HINTERNET get() const { return h_; }
  // Gives the handle up without closing it (someone else has closed it).
  HINTERNET release() { return std::exchange(h_, nullptr); }
  void reset(HINTERNET h = nullptr) {
    if (h_) WinHttpCloseHandle(h_);
    h_ = h;
  }

 private:
  HINTERNET h_ = nullptr;
};
