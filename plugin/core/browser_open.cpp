#include "browser_open.h"

#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <memory>
#include <new>

#include "module_pin.h"
#include "win_handles.h"

namespace {

// What the shell thread needs; shared, since the thread may outlive a caller that stopped waiting.
struct ShellRequest {
  std::wstring address;
  bool (*open)(const std::wstring&);
  std::atomic<bool> opened{false};
};

DWORD WINAPI shellThread(LPVOID param) {
  std::unique_ptr<std::shared_ptr<ShellRequest>> held(static_cast<std::shared_ptr<ShellRequest>*>(param));
  ShellRequest& request = **held;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  request.opened = request.open(request.address);
  if (com >= 0) CoUninitialize();
  return 0;
}

// Waits for the thread while handling the messages other threads send to this one's windows,
// since the shell's open may send some (DDE) and must not wait on a thread that waits on it.
bool waitHandlingSentMessages(HANDLE thread, DWORD waitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= waitMs) return false;
    const DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, waitMs - elapsed, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0) return true;
    if (woke != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

bool openOnApartmentThread(const std::wstring& address, bool (*open)(const std::wstring&),
                           DWORD waitMs) {
  auto request = std::make_shared<ShellRequest>();
  request->address = address;
  request->open = open;
  auto* reference = new (std::nothrow) std::shared_ptr<ShellRequest>(request);
  if (!reference) return false;
  UniqueHandle thread(CreateThread(nullptr, 0, shellThread, reference, 0, nullptr));
  if (!thread.valid()) {
    delete reference;
    return false;
  }
  if (waitHandlingSentMessages(thread.get(), waitMs)) return request->opened;
  // a shell that outlasts the wait runs on in the plug-in's code: it stays loaded for good
  pinPluginModule();
  return false;
}

}  // namespace

bool shellOpen(const std::wstring& address) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

bool openInBrowser(const std::wstring& address, bool (*open)(const std::wstring&), DWORD waitMs) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // a thread already in the multithreaded apartment is not ours to change
  if (com == RPC_E_CHANGED_MODE) return openOnApartmentThread(address, open, waitMs);
  const bool opened = open(address);
  if (com == S_OK || com == S_FALSE) CoUninitialize();
  return opened;
}
