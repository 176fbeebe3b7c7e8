/*
 * Drives one plug-in through its life: loading or attaching it, Init, menu clicks, Done, release
 * and unloading. load and attach both end in queryPlugin, which keeps up to three interface
 * references to the same object and makes it known to the Application. A click goes through the
 * main window as a WM_COMMAND, so Execute runs inside windowProc and its result comes back through
 * lastExecute_. Plug-in references have to go before the library is freed, since Release runs code
 * inside it.
 */
#include "host.h"

#include <mutex>

namespace standin {
namespace {

void registerMainClass(WNDPROC proc) {
  static std::once_flag once;
  std::call_once(once, [proc] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kMainWindowClass;
    RegisterClassW(&wc);
  });
}

std::wstring takeBstr(BSTR text) {
  std::wstring result = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  if (text) SysFreeString(text);
  return result;
}

}  // namespace

void pressShift(bool down) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = VK_SHIFT;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
}

Host::Host(ModelSpec spec) : application_(Application::create(std::move(spec))) {
  registerMainClass(windowProc);
  window_ = CreateWindowExW(0, kMainWindowClass, L"PRO100 (stand-in)", WS_OVERLAPPEDWINDOW, 40, 40,
                            900, 640, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window_) {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetForegroundWindow(window_);
    settle();
  }
  // The exporter's Save dialog and options form take their owner from here; it stays null when the
  // window couldn't be created.
  application_->exporterOptions().owner = window_;
}

void Host::settle() {
  // The window system's focus news for the new window arrive a moment later; under Wine they
  // reset the keyboard state to the display's, which would undo a Shift pressed before them.
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 300) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

Host::~Host() {
  // The list holds this pointer without a reference, so it is cleared before the references that
  // keep the object alive go.
  application_->setLoadedPlugin(nullptr);
  exportPlugin_.reset();
  initPlugin_.reset();
  donePlugin_.reset();
  if (window_) DestroyWindow(window_);
  application_->release();
  unload();
}

bool Host::queryPlugin(IUnknown* object, LoadedPlugin& loaded, std::wstring& error) {
  // Adopts the reference the caller passed in and drops it on every return; from then on the
  // object lives through the interface references taken below.
  ComRef<IUnknown> holder(object);
  loaded.hasExport = object->QueryInterface(IID_IPro100ExportPlugin, exportPlugin_.putVoid()) >= 0 &&
                     exportPlugin_;
  loaded.hasInit = object->QueryInterface(IID_IPro100InitPlugin, initPlugin_.putVoid()) >= 0 &&
                   initPlugin_;
  loaded.hasDone = object->QueryInterface(IID_IPro100DonePlugin, donePlugin_.putVoid()) >= 0 &&
                   donePlugin_;
  if (!loaded.hasExport) {
    error = L"the plug-in object does not answer IPro100ExportPlugin";
    return false;
  }
  BSTR text = nullptr;
  HRESULT hr = exportPlugin_->GetId(&text);
  // The string is taken before hr is checked, so that one handed out along with a failure is freed
  // too.
  loaded.id = takeBstr(text);
  if (hr < 0) {
    error = L"GetId failed";
    return false;
  }
  text = nullptr;
  hr = exportPlugin_->GetCaption(&text);
  loaded.caption = takeBstr(text);
  if (hr < 0) {
    error = L"GetCaption failed";
    return false;
  }
  // the host lists the plug-in among its own modules
  application_->setLoadedPlugin(exportPlugin_.get());
  return true;
}

bool Host::load(const std::wstring& folder, LoadedPlugin& loaded, std::wstring& error) {
  std::wstring path = folder + L"\\vimo.plg";
  library_ = LoadLibraryW(path.c_str());
  if (!library_) {
    error = L"LoadLibraryW failed for " + path + L" (error " + std::to_wstring(GetLastError()) + L")";
    return false;
  }
  auto create = reinterpret_cast<CreateObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(library_, "createObject")));
  if (!create) {
    error = L"no export createObject in " + path;
    return false;
  }
  IUnknown* object = nullptr;
  create(&object);
  if (!object) {
    error = L"createObject gave no object";
    return false;
  }
  return queryPlugin(object, loaded, error);
}

bool Host::attach(IUnknown* plugin, LoadedPlugin& loaded, std::wstring& error) {
  if (!plugin) {
    error = L"no plug-in object";
    return false;
  }
  return queryPlugin(plugin, loaded, error);
}

HRESULT Host::init() { return initWith(application_->unknown()); }

HRESULT Host::initWith(IUnknown* application) {
  return initPlugin_ ? initPlugin_->Init(application) : E_NOINTERFACE;
}

HRESULT Host::click(bool shift) {
  if (shift) pressShift(true);
  // the menu click arrives as a command of the main window, as the host's menu sends it
  if (window_) {
    // SendMessageW returns only after windowProc has handled the command, so lastExecute_ is set
    // by then and Shift is released only after Execute is over. With no export plug-in nothing
    // runs, and the result of the previous click comes back, S_OK at first.
    SendMessageW(window_, WM_COMMAND, kExportCommandId, 0);
  } else if (exportPlugin_) {
    ++executeCalls_;
    lastExecute_ = exportPlugin_->Execute();
  }
  if (shift) pressShift(false);
  return lastExecute_;
}

HRESULT Host::done() { return donePlugin_ ? donePlugin_->Done() : E_NOINTERFACE; }

ULONG Host::release() {
  application_->setLoadedPlugin(nullptr);
  // The other interface references go first, so that the final Release reports only what is still
  // held elsewhere. A return of 0 also stands for having no plug-in at all.
  initPlugin_.reset();
  donePlugin_.reset();
  if (!exportPlugin_) return 0;
  return exportPlugin_.detach()->Release();
}

bool Host::unload() {
  if (!library_) return true;
  bool ok = FreeLibrary(library_) != 0;
  // Cleared even when FreeLibrary failed, so a later unload, such as the destructor's, returns
  // true without a second try.
  library_ = nullptr;
  return ok;
}

LRESULT CALLBACK Host::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* host = reinterpret_cast<Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // Messages sent before this one find no host, hence the null checks in the other cases.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_COMMAND:
      if (host && LOWORD(wParam) == kExportCommandId && host->exportPlugin_) {
        ++host->executeCalls_;
        host->lastExecute_ = host->exportPlugin_->Execute();
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // as the host's own forms do: the focused control is kept while another window is
      // active, and gets the focus back when this one is active again
      if (host && LOWORD(wParam) == WA_INACTIVE) {
        host->focus_ = GetFocus();
      } else if (host && host->focus_ && IsChild(window, host->focus_) && !HIWORD(wParam)) {
        // Returning after this keeps DefWindowProcW from giving the focus to the window itself.
        // IsChild skips a control that has since been destroyed or moved elsewhere, and the high
        // word is nonzero while the window is minimized.
        SetFocus(host->focus_);
        return 0;
      }
      break;
    case WM_CLOSE:
      // the stand-in closes when its program ends, not from the window, unless told otherwise
      if (host && host->onClose_) host->onClose_();
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace standin
