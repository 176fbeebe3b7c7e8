#include "save_dialog.h"

#include <commdlg.h>
#include <shobjidl.h>

#include <atomic>
#include <new>

#include "win_handles.h"

namespace standin {
namespace {

constexpr wchar_t kTitle[] = L"Экспорт в OBJ";

// ---- the classic dialog ----

// Ends the dialog the moment it is ready, before anyone else can type into it.
UINT_PTR CALLBACK cancellingHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == CDN_INITDONE) {
    PostMessageW(GetParent(hook), WM_COMMAND, IDCANCEL, 0);
  }
  return 0;
}

std::wstring askClassic(const SaveDialogSpec& spec) {
  // a typical host's buffer: a longer path is refused by the dialog itself
  std::wstring buffer(MAX_PATH, L'\0');
  spec.initialFileName.copy(buffer.data(), MAX_PATH - 1);
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = spec.owner;
  ofn.lpstrFilter = L"Wavefront OBJ (*.obj)\0*.obj\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrDefExt = L"obj";
  ofn.lpstrTitle = kTitle;
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
              (spec.overwritePrompt ? OFN_OVERWRITEPROMPT : 0);
  if (spec.cancelAtOnce) {
    ofn.Flags |= OFN_ENABLEHOOK;
    ofn.lpfnHook = cancellingHook;
  }
  if (!GetSaveFileNameW(&ofn)) return {};
  return std::wstring(buffer.c_str());
}

// ---- the item dialog ----

// Cancels the dialog at its first folder news, which it sends once its window is up.
class CancellingEvents final : public IFileDialogEvents {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IFileDialogEvents) {
      *out = static_cast<IFileDialogEvents*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog* dialog) override {
    if (cancelled_) return S_OK;
    ComRef<IOleWindow> window;
    HWND handle = nullptr;
    if (dialog->QueryInterface(IID_IOleWindow, window.putVoid()) >= 0 && window &&
        window->GetWindow(&handle) >= 0 && handle) {
      PostMessageW(handle, WM_COMMAND, IDCANCEL, 0);
      cancelled_ = true;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override {
    return S_OK;
  }

 private:
  ~CancellingEvents() = default;
  std::atomic<LONG> refs_{1};
  bool cancelled_ = false;
};

// COM for the calling thread while the dialog is up, released only when this call took it.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (result_ >= 0) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

std::wstring askItem(const SaveDialogSpec& spec) {
  ComApartment apartment;
  ComRef<IFileSaveDialog> dialog;
  if (CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                       dialog.putVoid()) < 0 || !dialog) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  options = spec.overwritePrompt ? (options | FOS_OVERWRITEPROMPT) : (options & ~FOS_OVERWRITEPROMPT);
  dialog->SetOptions(options);
  const COMDLG_FILTERSPEC types[] = {{L"Wavefront OBJ (*.obj)", L"*.obj"}};
  dialog->SetFileTypes(1, types);
  dialog->SetDefaultExtension(L"obj");
  dialog->SetTitle(kTitle);
  if (!spec.initialFileName.empty()) dialog->SetFileName(spec.initialFileName.c_str());

  DWORD cookie = 0;
  bool advised = false;
  if (spec.cancelAtOnce) {
    ComRef<CancellingEvents> events(new (std::nothrow) CancellingEvents());
    if (!events) return {};
    advised = dialog->Advise(events.get(), &cookie) >= 0;
  }
  HRESULT shown = dialog->Show(spec.owner);
  if (advised) dialog->Unadvise(cookie);
  if (shown < 0) return {};

  ComRef<IShellItem> item;
  if (dialog->GetResult(item.put()) < 0 || !item) return {};
  wchar_t* name = nullptr;
  if (item->GetDisplayName(SIGDN_FILESYSPATH, &name) < 0 || !name) return {};
  std::wstring path(name);
  CoTaskMemFree(name);
  return path;
}

}  // namespace

std::wstring askSavePath(const SaveDialogSpec& spec) {
  return spec.kind == SaveDialogKind::Item ? askItem(spec) : askClassic(spec);
}

}  // namespace standin
