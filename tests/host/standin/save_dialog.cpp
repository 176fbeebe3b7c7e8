#include "save_dialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shobjidl.h>

#include <atomic>
#include <new>

#include "save_dialog_boxes.h"
#include "scratch.h"
#include "win_handles.h"

namespace standin {
namespace {

constexpr wchar_t kTitle[] = L"Экспорт в OBJ";

// ---- the file-name box's quirks ----

struct EditQuirk {
  FileNameQuirk quirk;
  std::wstring other;
  bool readBack = false;
  int depth = 0;  // messages the box is handling, nested
  bool active() const {
    return quirk == FileNameQuirk::KeepsOtherName || (quirk == FileNameQuirk::ShowsOtherNameOnce && !readBack);
  }
};

LRESULT CALLBACK quirkyEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                DWORD_PTR data) {
  auto* quirk = reinterpret_cast<EditQuirk*>(data);
  if (message == WM_NCDESTROY) RemoveWindowSubclass(edit, quirkyEditProc, id);
  // a message the box's own combo box sends while it handles one from another thread counts as
  // the dialog's own, though InSendMessageEx still names the outer one
  const bool fromAnotherThread = quirk->depth == 0 && (InSendMessageEx(nullptr) & ISMEX_SEND) != 0;
  if (fromAnotherThread && quirk->active() && message == WM_GETTEXT) quirk->readBack = true;
  LPARAM text = lParam;
  if (fromAnotherThread && quirk->active() && (message == WM_SETTEXT || message == EM_REPLACESEL)) {
    text = reinterpret_cast<LPARAM>(quirk->other.c_str());
  }
  ++quirk->depth;
  LRESULT result = DefSubclassProc(edit, message, wParam, text);
  --quirk->depth;
  return result;
}

BOOL CALLBACK matchFirstEdit(HWND child, LPARAM param) {
  wchar_t name[16] = {};
  GetClassNameW(child, name, 16);
  if (_wcsicmp(name, L"Edit") != 0) return TRUE;
  *reinterpret_cast<HWND*>(param) = child;
  return FALSE;
}

// Puts the quirk into the dialog's file-name box: its only Edit.
void installQuirk(HWND dialog, EditQuirk* quirk) {
  if (!quirk) return;
  HWND edit = nullptr;
  EnumChildWindows(dialog, matchFirstEdit, reinterpret_cast<LPARAM>(&edit));
  if (edit) SetWindowSubclass(edit, quirkyEditProc, 1, reinterpret_cast<DWORD_PTR>(quirk));
}

// ---- what the dialog does with a confirm ----

constexpr UINT kSettleMessage = WM_APP + 0x51;
constexpr UINT_PTR kLateNameTimer = 0x5101;
constexpr UINT_PTR kSlowConfirmTimer = 0x5102;
constexpr DWORD kBusyMs = 1000;      // a slow PC setting the dialog up
constexpr DWORD kLateNameMs = 200;   // then the initial name arrives
constexpr DWORD kSlowConfirmMs = 2000;

struct DialogConduct {
  SaveDialogKind kind;
  SaveDialogTrouble trouble;
  std::wstring ownPath;
  bool overwritePrompt;
  std::function<void(const std::wstring&)> note;
  bool settled = false;       // the late initial name has come
  bool heldConfirm = false;   // a confirm that came before it
  bool working = false;       // carrying out a slow confirm
  bool slowDone = false;
};

HWND fileNameBox(HWND dialog);

std::wstring textOf(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return buffer;
}

std::wstring folderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

void noteEvent(const DialogConduct& conduct, const std::wstring& event) {
  if (conduct.note) conduct.note(event);
}

// False when the dialog stays up instead of saving.
bool mayGoOn(HWND dialog, DialogConduct& conduct) {
  HWND box = fileNameBox(dialog);
  switch (conduct.trouble) {
    case SaveDialogTrouble::IgnoresTypedName:
      SetWindowTextW(box, conduct.ownPath.c_str());
      break;
    case SaveDialogTrouble::PathErrorBox:
      showSaveDialogBox(conduct.kind, dialog, pathErrorBox(textOf(box)), false);
      return false;
    case SaveDialogTrouble::PermissionQuestion:
      if (showSaveDialogBox(conduct.kind, dialog, permissionQuestion(folderOf(conduct.ownPath)), true) != IDYES) {
        return false;
      }
      SetWindowTextW(box, conduct.ownPath.c_str());
      break;
    default:
      break;
  }
  const std::wstring target = textOf(box);
  if (conduct.overwritePrompt && target.size() > 2 && target[1] == L':' && fileExists(target)) {
    return showSaveDialogBox(conduct.kind, dialog, overwriteQuestion(conduct.kind, target), true) == IDYES;
  }
  return true;
}

LRESULT CALLBACK conductProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                             DWORD_PTR data) {
  auto* conduct = reinterpret_cast<DialogConduct*>(data);
  switch (message) {
    case WM_NCDESTROY:
      RemoveWindowSubclass(dialog, conductProc, id);
      break;
    case kSettleMessage:
      Sleep(kBusyMs);  // shown, and answering nothing meanwhile
      SetTimer(dialog, kLateNameTimer, kLateNameMs, nullptr);
      return 0;
    case WM_TIMER:
      if (wParam == kLateNameTimer) {
        KillTimer(dialog, kLateNameTimer);
        SetWindowTextW(fileNameBox(dialog), conduct->ownPath.c_str());
        conduct->settled = true;
        if (conduct->heldConfirm) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        return 0;
      }
      if (wParam == kSlowConfirmTimer) {
        KillTimer(dialog, kSlowConfirmTimer);
        conduct->working = false;
        conduct->slowDone = true;
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDOK) break;
      if (conduct->trouble == SaveDialogTrouble::LateInitialName && !conduct->settled) {
        conduct->heldConfirm = true;
        return 0;
      }
      if (conduct->trouble == SaveDialogTrouble::SlowConfirm && !conduct->slowDone) {
        if (conduct->working) {
          noteEvent(*conduct, L"save dialog confirmed again");
        } else {
          conduct->working = true;
          SetTimer(dialog, kSlowConfirmTimer, kSlowConfirmMs, nullptr);
        }
        return 0;
      }
      if (!mayGoOn(dialog, *conduct)) return 0;
      break;
  }
  return DefSubclassProc(dialog, message, wParam, lParam);
}

// What the dialog on this thread does once it is ready: the dialog runs modally on it.
struct ReadyAction {
  bool cancel = false;
  EditQuirk* quirk = nullptr;
  DialogConduct* conduct = nullptr;
};
thread_local ReadyAction t_ready;

HWND fileNameBox(HWND dialog) {
  HWND edit = nullptr;
  EnumChildWindows(dialog, matchFirstEdit, reinterpret_cast<LPARAM>(&edit));
  return edit;
}

void onDialogReady(HWND dialog) {
  installQuirk(dialog, t_ready.quirk);
  if (t_ready.conduct) {
    SetWindowSubclass(dialog, conductProc, 2, reinterpret_cast<DWORD_PTR>(t_ready.conduct));
    // after the dialog is on screen: its modal loop takes posted messages once it is shown
    if (t_ready.conduct->trouble == SaveDialogTrouble::LateInitialName) PostMessageW(dialog, kSettleMessage, 0, 0);
  }
  // ends the dialog the moment it is ready, before anyone else can type into it
  if (t_ready.cancel) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

// ---- the classic dialog ----

UINT_PTR CALLBACK readyHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == CDN_INITDONE) {
    onDialogReady(GetParent(hook));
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
  // the overwrite question is the stand-in's own (DialogConduct), naming the file
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK;
  ofn.lpfnHook = readyHook;
  if (!GetSaveFileNameW(&ofn)) return {};
  return std::wstring(buffer.c_str());
}

// ---- the item dialog ----

// The dialog is ready at its first folder news, which it sends once its window is up.
class ReadyEvents final : public IFileDialogEvents {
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
    if (ready_) return S_OK;
    ComRef<IOleWindow> window;
    HWND handle = nullptr;
    if (dialog->QueryInterface(IID_IOleWindow, window.putVoid()) >= 0 && window &&
        window->GetWindow(&handle) >= 0 && handle) {
      onDialogReady(handle);
      ready_ = true;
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
  ~ReadyEvents() = default;
  std::atomic<LONG> refs_{1};
  bool ready_ = false;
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
  // the overwrite question is the stand-in's own (DialogConduct), naming the file
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  options &= ~FOS_OVERWRITEPROMPT;
  dialog->SetOptions(options);
  const COMDLG_FILTERSPEC types[] = {{L"Wavefront OBJ (*.obj)", L"*.obj"}};
  dialog->SetFileTypes(1, types);
  dialog->SetDefaultExtension(L"obj");
  dialog->SetTitle(kTitle);
  if (!spec.initialFileName.empty()) dialog->SetFileName(spec.initialFileName.c_str());

  DWORD cookie = 0;
  ComRef<ReadyEvents> events(new (std::nothrow) ReadyEvents());
  if (!events) return {};
  const bool advised = dialog->Advise(events.get(), &cookie) >= 0;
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
  EditQuirk quirk{spec.fileNameQuirk, spec.otherFileName};
  DialogConduct conduct{spec.kind, spec.trouble, spec.ownPath, spec.overwritePrompt, spec.note};
  t_ready = {spec.cancelAtOnce, spec.fileNameQuirk == FileNameQuirk::None ? nullptr : &quirk, &conduct};
  std::wstring path = spec.kind == SaveDialogKind::Item ? askItem(spec) : askClassic(spec);
  t_ready = {};
  return path;
}

}  // namespace standin
