// The stand-in host: loads a plug-in library the way the host does, offers it the object model,
// and clicks its menu command from the main window's message handling.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "object_model.h"
#include "plugin_interfaces.h"
#include "win_handles.h"

namespace standin {

inline constexpr wchar_t kMainWindowClass[] = L"TPro100StandinMain";
inline constexpr UINT kExportCommandId = 40001;  // the plug-in's menu entry

// What the host learned while loading a plug-in.
struct LoadedPlugin {
  std::wstring id;
  std::wstring caption;
  bool hasExport = false, hasInit = false, hasDone = false;
};

class Host {
 public:
  explicit Host(ModelSpec spec);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // LoadLibraryW of folder\vimo.plg, createObject, the plug-in interfaces, GetId, GetCaption.
  // False with a reason when any of that fails.
  bool load(const std::wstring& folder, LoadedPlugin& loaded, std::wstring& error);
  // Uses a plug-in object made in this process instead of a library (adopts its reference).
  bool attach(IUnknown* plugin, LoadedPlugin& loaded, std::wstring& error);

  // The plug-in object's calls, in the host's order.
  HRESULT init();           // with the application object
  HRESULT initWith(IUnknown* application);
  HRESULT click(bool shift);  // the menu entry, optionally with Shift held down
  HRESULT done();
  ULONG release();          // the host's last reference; returns the count the plug-in gave
  bool unload();            // FreeLibrary; true when there was nothing to unload or it worked

  HWND mainWindow() const { return window_; }
  // What WM_CLOSE to the main window does (nothing without one), e.g. the host's quit path.
  void onClose(std::function<void()> quit) { onClose_ = std::move(quit); }
  Application& application() { return *application_; }
  IPro100ExportPlugin* plugin() const { return exportPlugin_.get(); }
  HRESULT lastExecuteResult() const { return lastExecute_; }
  int executeCalls() const { return executeCalls_; }

 private:
  // Lets the new main window's start-up messages through, as the host's idle loop does.
  void settle();
  bool queryPlugin(IUnknown* object, LoadedPlugin& loaded, std::wstring& error);
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  Application* application_;
  HWND window_ = nullptr;
  HMODULE library_ = nullptr;
  ComRef<IPro100ExportPlugin> exportPlugin_;
  ComRef<IPro100InitPlugin> initPlugin_;
  ComRef<IPro100DonePlugin> donePlugin_;
  HRESULT lastExecute_ = S_OK;
  int executeCalls_ = 0;
  std::function<void()> onClose_;
  HWND focus_ = nullptr;  // the control that had the focus when another window took over
};

// Shift down or up for this process's keyboard state, as a user's key press would set it.
void pressShift(bool down);

}  // namespace standin
