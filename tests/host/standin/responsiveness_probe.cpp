#include "responsiveness_probe.h"

namespace standin {
namespace {
constexpr DWORD kIntervalMs = 50;
// a send waits at most this long; a host frozen longer than that reads as frozen this long
constexpr UINT kSendLimitMs = 600000;
}  // namespace

ResponsivenessProbe::ResponsivenessProbe(HWND window) : window_(window) {
  thread_ = CreateThread(nullptr, 0, probe, this, 0, nullptr);
}

ResponsivenessProbe::~ResponsivenessProbe() {
  stop_ = true;
  if (!thread_) return;
  // the probe may be waiting for this very thread to answer its send
  while (MsgWaitForMultipleObjects(1, &thread_, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  CloseHandle(thread_);
}

DWORD ResponsivenessProbe::longestWaitMs() const {
  DWORD longest = longest_.load();
  if (sending_.load()) {
    DWORD waiting = GetTickCount() - sendStarted_.load();
    if (waiting > longest && waiting < 0x80000000u) longest = waiting;
  }
  return longest;
}

DWORD WINAPI ResponsivenessProbe::probe(void* self) {
  auto& p = *static_cast<ResponsivenessProbe*>(self);
  while (!p.stop_) {
    DWORD start = GetTickCount();
    p.sendStarted_ = start;
    p.sending_ = true;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(p.window_, WM_NULL, 0, 0, SMTO_NORMAL, kSendLimitMs, &result);
    DWORD waited = GetTickCount() - start;
    p.sending_ = false;
    if (waited > p.longest_) p.longest_ = waited;
    Sleep(kIntervalMs);
  }
  return 0;
}

}  // namespace standin
