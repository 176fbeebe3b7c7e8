// How long the host's window goes unanswered: a thread of the host sends WM_NULL to the main
// window every 50 ms and keeps the longest time a send took, as the window system's "not
// responding" check would see it.
#pragma once
#include <windows.h>

#include <atomic>

namespace standin {

class ResponsivenessProbe {
 public:
  explicit ResponsivenessProbe(HWND window);
  // Stops the probing thread; sent messages are handled meanwhile, so a send under way ends.
  ~ResponsivenessProbe();
  ResponsivenessProbe(const ResponsivenessProbe&) = delete;
  ResponsivenessProbe& operator=(const ResponsivenessProbe&) = delete;

  // The longest wait for an answer so far, in milliseconds; a send still waiting counts with
  // the time it has waited until now.
  DWORD longestWaitMs() const;

 private:
  static DWORD WINAPI probe(void* self);

  HWND window_;
  std::atomic<bool> stop_{false};
  std::atomic<DWORD> longest_{0};
  std::atomic<bool> sending_{false};
  std::atomic<DWORD> sendStarted_{0};  // tick count of the send under way
  HANDLE thread_ = nullptr;
};

}  // namespace standin
