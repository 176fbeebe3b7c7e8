#include "auto_confirm.h"

#include <commctrl.h>

#include <new>

namespace {

constexpr DWORD kTimeLimitMs = 59999;
constexpr int kFileNameComboId = 1148;  // cmb13 of the common file dialog
constexpr int kFileNameEditId = 1152;   // edt1 of the common file dialog

struct WindowSearch {
  DWORD processId;
  std::wstring className;
  HWND skip;
  HWND found;
};

BOOL CALLBACK matchTopLevel(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  if (window == search->skip) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId) return TRUE;
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  if (_wcsicmp(name, search->className.c_str()) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

bool hasClass(HWND window, const wchar_t* className) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return _wcsicmp(name, className) == 0;
}

BOOL CALLBACK matchComboEdit(HWND child, LPARAM param) {
  if (!hasClass(child, L"Edit") || !IsWindowVisible(child)) return TRUE;
  HWND parent = GetParent(child);
  if (!parent || !hasClass(parent, L"ComboBox")) return TRUE;
  *reinterpret_cast<HWND*>(param) = child;
  return FALSE;
}

std::wstring upperText(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool isConfirmCaption(HWND child) {
  wchar_t buffer[128] = {};
  GetWindowTextW(child, buffer, 128);
  std::wstring caption = upperText(buffer);
  std::erase(caption, L'&');
  for (const wchar_t* word : {L"OK", L"ОК", L"СОХРАНИТЬ", L"SAVE", L"ЭКСПОРТ", L"EXPORT"}) {
    if (caption == word) return true;
  }
  return false;
}

BOOL CALLBACK matchConfirmButton(HWND child, LPARAM param) {
  if (!isConfirmButton(child)) return TRUE;
  *reinterpret_cast<HWND*>(param) = child;
  return FALSE;
}

// The Save dialog's file-name box: the combo box's edit, else the classic dialog's controls.
HWND findFileNameEdit(HWND dialog) {
  if (HWND edit = findComboEdit(dialog)) return edit;
  HWND combo = GetDlgItem(dialog, kFileNameComboId);
  if (combo) {
    if (HWND inner = FindWindowExW(combo, nullptr, L"ComboBox", nullptr)) {
      if (HWND edit = FindWindowExW(inner, nullptr, L"Edit", nullptr)) return edit;
    }
    if (HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr)) return edit;
  }
  return GetDlgItem(dialog, kFileNameEditId);
}

BOOL CALLBACK matchYesButton(HWND child, LPARAM param) {
  if (GetDlgCtrlID(child) != IDYES) return TRUE;
  wchar_t buffer[64] = {};
  GetClassNameW(child, buffer, 64);
  if (upperText(buffer).find(L"BUTTON") == std::wstring::npos) return TRUE;
  *reinterpret_cast<HWND*>(param) = child;
  return FALSE;
}

// Task dialogs (the newer Save dialog's overwrite question on current Windows) keep their Yes
// below a DirectUIHWND child, often as no window at all. A file dialog is never asked this way:
// it reads WM_USER-range messages as commands of its own.
void answerYesBelowTheSurface(HWND box) {
  if (findFileNameEdit(box)) return;
  HWND yes = nullptr;
  EnumChildWindows(box, matchYesButton, reinterpret_cast<LPARAM>(&yes));
  if (yes) {
    SendMessageW(yes, BM_CLICK, 0, 0);
  } else if (FindWindowExW(box, nullptr, L"DirectUIHWND", nullptr)) {
    PostMessageW(box, TDM_CLICK_BUTTON, IDYES, 0);
  }
}

class Worker {
 public:
  explicit Worker(const AutoConfirmTask& task) : task_(task), start_(task.tickCount()) {}

  void run() {
    while (!timeToEnd()) {
      if (!fileNameSent_) {
        typeFileName();
      } else {
        confirmFollowingWindows();
      }
      Sleep(45);
    }
  }

 private:
  bool timeToEnd() const {
    if (task_.stop.load()) return true;
    DWORD elapsed = task_.tickCount() - start_;  // unsigned: a tick wrap-around changes nothing
    return elapsed > kTimeLimitMs;
  }

  void typeFileName() {
    HWND dialog = findProcessWindow(L"#32770", nullptr);
    if (!dialog) return;
    Sleep(100);
    HWND edit = findFileNameEdit(dialog);
    if (!edit) return;
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(task_.objPath.c_str()));
    fileNameSent_ = true;
    Sleep(60);
    clickConfirmButton(dialog, ClickWait::NoWait);
    saveDialog_ = dialog;
  }

  void confirmFollowingWindows() {
    if (HWND box = findProcessWindow(L"#32770", saveDialog_)) {
      if (HWND yes = GetDlgItem(box, IDYES)) {
        SendMessageW(yes, BM_CLICK, 0, 0);
      } else {
        answerYesBelowTheSurface(box);
      }
    }
    if (optionsConfirmed_ || !task_.confirmOptions) return;
    HWND form = findProcessWindow(L"TOBJForm", nullptr);
    if (!form) return;
    Sleep(100);
    clickConfirmButton(form);
    optionsConfirmed_ = true;
  }

  const AutoConfirmTask& task_;
  const DWORD start_;
  HWND saveDialog_ = nullptr;
  bool fileNameSent_ = false;
  bool optionsConfirmed_ = false;
};

}  // namespace

DWORD WINAPI autoConfirmThread(LPVOID param) {
  std::unique_ptr<std::shared_ptr<AutoConfirmTask>> held(
      static_cast<std::shared_ptr<AutoConfirmTask>*>(param));
  if (!held || !*held) return 0;
  Worker(**held).run();
  return 0;
}

UniqueHandle startAutoConfirmWorker(const std::shared_ptr<AutoConfirmTask>& task) {
  auto* reference = new (std::nothrow) std::shared_ptr<AutoConfirmTask>(task);
  if (!reference) return UniqueHandle();
  HANDLE thread = CreateThread(nullptr, 0, autoConfirmThread, reference, 0, nullptr);
  if (!thread) delete reference;
  return UniqueHandle(thread);
}

HWND findProcessWindow(const wchar_t* className, HWND skip) {
  WindowSearch search{GetCurrentProcessId(), className, skip, nullptr};
  EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND findComboEdit(HWND dialog) {
  HWND found = nullptr;
  EnumChildWindows(dialog, matchComboEdit, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool isConfirmButton(HWND child) {
  wchar_t buffer[64] = {};
  GetClassNameW(child, buffer, 64);
  if (upperText(buffer).find(L"BUTTON") == std::wstring::npos) return false;
  if (!IsWindowVisible(child) || !IsWindowEnabled(child)) return false;
  if (GetDlgCtrlID(child) == IDOK) return true;
  return isConfirmCaption(child);
}

void clickConfirmButton(HWND window, ClickWait wait) {
  HWND button = nullptr;
  EnumChildWindows(window, matchConfirmButton, reinterpret_cast<LPARAM>(&button));
  if (button && wait == ClickWait::NoWait) {
    PostMessageW(button, BM_CLICK, 0, 0);
  } else if (button) {
    SendMessageW(button, BM_CLICK, 0, 0);
  } else {
    PostMessageW(window, WM_COMMAND, IDOK, 0);
  }
}
