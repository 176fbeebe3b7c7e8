#include "delivery_thread.h"

#include <memory>
#include <new>

#include "delivery_control.h"
#include "module_pin.h"
#include "own_window.h"
#include "progress_window.h"
#include "win_handles.h"

namespace {

struct DeliveryJob {
  std::function<void(DeliveryControl&)> work;
  DeliveryControl control;
  // set when the work has returned
  UniqueHandle workEnded{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

BOOL CALLBACK firstVisibleOwnWindow(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

DWORD WINAPI deliveryThread(void* parameter) {
  std::unique_ptr<std::shared_ptr<DeliveryJob>> handedOver(
      static_cast<std::shared_ptr<DeliveryJob>*>(parameter));
  std::shared_ptr<DeliveryJob> job = std::move(*handedOver);
  handedOver.reset();
  try {
    job->work(job->control);
  } catch (...) {
    // nothing may leave the thread; the command sees an ended step either way
  }
  SetEvent(job->workEnded.get());
  return 0;
}

// Starts the delivering thread; null when it cannot be started.
HANDLE startDeliveryThread(const std::shared_ptr<DeliveryJob>& job) {
  auto* handedOver = new (std::nothrow) std::shared_ptr<DeliveryJob>(job);
  HANDLE thread = handedOver ? CreateThread(nullptr, 0, deliveryThread, handedOver, 0, nullptr)
                             : nullptr;
  if (!thread) delete handedOver;
  return thread;
}

// Disables the host's window for the delivery, as a modal dialog would, and enables it again on
// every way out; a window that was disabled already stays as it was.
class HostWindowDisabled {
 public:
  explicit HostWindowDisabled(HWND window)
      : window_(window && !EnableWindow(window, FALSE) ? window : nullptr) {}
  ~HostWindowDisabled() { enableNow(); }
  void enableNow() {
    if (window_) EnableWindow(window_, TRUE);
    window_ = nullptr;
  }

 private:
  HWND window_;
};

// A disabled window's focused control still takes the keys typed before the progress window
// shows: as a modal dialog would, the delivery takes the focus from the host's window (the keys
// meanwhile go nowhere), and gives it back to the control that had it once the progress window
// is gone.
class HostFocusAway {
 public:
  explicit HostFocusAway(HWND hostWindow) {
    HWND focus = GetFocus();
    if (!hostWindow || !focus || (focus != hostWindow && !IsChild(hostWindow, focus))) return;
    focus_ = focus;
    SetFocus(nullptr);
  }
  ~HostFocusAway() {
    if (focus_ && IsWindow(focus_)) SetFocus(focus_);
  }
  HostFocusAway(const HostFocusAway&) = delete;
  HostFocusAway& operator=(const HostFocusAway&) = delete;

 private:
  HWND focus_ = nullptr;
};

struct LoopEnd {
  bool quit = false;
  WPARAM quitCode = 0;
};

// Handles what is queued for this thread. A quit message cancels the delivery; it is posted
// again once the command is over, for the host's own loop. The end of the Windows session is
// sent, not queued: the progress window's own procedure takes it.
void handleMessages(ProgressWindow& window, DeliveryControl& control, LoopEnd& end) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      end.quit = true;
      end.quitCode = msg.wParam;
      control.cancel();
      continue;
    }
    if (window.takeMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

HWND findHostWindow() {
  if (HWND foreground = ownForegroundWindow()) return foreground;
  HWND found = nullptr;
  EnumWindows(firstVisibleOwnWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool runOffUiThread(HWND hostWindow, const std::wstring& modelName,
                    std::function<void(DeliveryControl&)> work) {
  // the delivering thread, and the requests it opens, may run the plug-in's code after the
  // command is over
  pinPluginModule();
  auto job = std::make_shared<DeliveryJob>();
  job->work = std::move(work);
  // the focus is taken before the window is disabled, which may drop it, and given back last
  HostFocusAway focus(hostWindow);
  HostWindowDisabled disabled(hostWindow);
  ProgressWindow window(hostWindow, modelName, job->control);
  HANDLE thread = job->workEnded.valid() ? startDeliveryThread(job) : nullptr;
  if (!thread) {
    // no thread to spare: the step runs here, as it did before there was one
    job->work(job->control);
    return true;
  }

  window.watchDelivery(job->workEnded.get());
  LoopEnd end;
  const DWORD start = GetTickCount();
  DWORD lastRefresh = start;
  bool cancelSeen = false;
  DWORD cancelledAt = 0;
  bool shown = false;
  for (;;) {
    HANDLE workEnded = job->workEnded.get();
    DWORD woke = MsgWaitForMultipleObjectsEx(1, &workEnded, kProgressRefreshMs / 2, QS_ALLINPUT,
                                             MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) break;
    handleMessages(window, job->control, end);
    const DWORD now = GetTickCount();
    if (job->control.cancelled()) {
      if (!cancelSeen) {
        cancelSeen = true;
        cancelledAt = now;
      }
      // a WinHTTP call that a close does not end finishes on its own, without the command
      if (now - cancelledAt >= kCancelGraceMs) break;
    }
    if (!shown && now - start >= kProgressDelayMs) {
      window.show();
      shown = true;
    }
    if (shown && now - lastRefresh >= kProgressRefreshMs) {
      window.refresh();
      lastRefresh = now;
    }
  }
  CloseHandle(thread);
  // the host's window first, so that it is the one activated when the progress window goes
  disabled.enableNow();
  if (end.quit) PostQuitMessage(static_cast<int>(end.quitCode));
  return !job->control.cancelled();
}
