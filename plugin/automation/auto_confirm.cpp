#include "auto_confirm.h"

#include <commctrl.h>

#include <new>

#include "log.h"

namespace {

constexpr DWORD kTimeLimitMs = 59999;
// a Save dialog still up this long after its button was clicked did not take the click
constexpr DWORD kConfirmAgainAfterMs = 1000;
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

struct ButtonSearch {
  int id;
  HWND found;
};

BOOL CALLBACK matchButtonId(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<ButtonSearch*>(param);
  if (GetDlgCtrlID(child) != search->id) return TRUE;
  wchar_t buffer[64] = {};
  GetClassNameW(child, buffer, 64);
  if (upperText(buffer).find(L"BUTTON") == std::wstring::npos) return TRUE;
  search->found = child;
  return FALSE;
}

// Task dialogs (the newer Save dialog's overwrite question on current Windows) keep their
// buttons below a DirectUIHWND child, often as no windows at all. A file dialog is never asked
// this way: it reads WM_USER-range messages as commands of its own.
void answerBelowTheSurface(HWND box, int id) {
  if (findFileNameEdit(box)) return;
  ButtonSearch search{id, nullptr};
  EnumChildWindows(box, matchButtonId, reinterpret_cast<LPARAM>(&search));
  if (search.found) {
    SendMessageW(search.found, BM_CLICK, 0, 0);
  } else if (FindWindowExW(box, nullptr, L"DirectUIHWND", nullptr)) {
    PostMessageW(box, TDM_CLICK_BUTTON, id, 0);
  }
}

void answerBox(HWND box, int id) {
  if (HWND button = GetDlgItem(box, id)) {
    SendMessageW(button, BM_CLICK, 0, 0);
  } else {
    answerBelowTheSurface(box, id);
  }
}

// A box with a Yes, as a window or as a task dialog's windowless button.
bool asksYesOrNo(HWND box) {
  if (GetDlgItem(box, IDYES)) return true;
  if (findFileNameEdit(box)) return false;
  ButtonSearch search{IDYES, nullptr};
  EnumChildWindows(box, matchButtonId, reinterpret_cast<LPARAM>(&search));
  return search.found || FindWindowExW(box, nullptr, L"DirectUIHWND", nullptr);
}

bool hasClassEdit(HWND window) { return hasClass(window, L"Edit"); }

std::wstring windowTextOf(HWND window, size_t expectedLength) {
  std::wstring text(expectedLength + 2, L'\0');
  LRESULT length = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}

class Worker {
 public:
  explicit Worker(AutoConfirmTask& task) : task_(task), start_(task.tickCount()) {}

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

  // Sets the box's text, and in an Edit replaces it once more as typing would, so that a dialog
  // whose own state follows typing sees it too. True when the text reads back as the path.
  bool typePath(HWND edit) {
    const wchar_t* path = task_.objPath.c_str();
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
    if (hasClassEdit(edit)) {
      SendMessageW(edit, EM_SETSEL, 0, -1);
      SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(path));
    }
    return windowTextOf(edit, task_.objPath.size()) == task_.objPath;
  }

  void typeFileName() {
    HWND dialog = findProcessWindow(L"#32770", nullptr);
    if (!dialog) return;
    Sleep(100);
    HWND edit = findFileNameEdit(dialog);
    if (!edit) return;
    if (!typePath(edit) && !typePath(edit)) {
      writeLog(L"Save dialog file name reads back as: " + windowTextOf(edit, task_.objPath.size() + 260));
    }
    fileNameSent_ = true;
    Sleep(60);
    confirmButton_ = clickConfirmButton(dialog, ClickWait::NoWait);
    clickedAt_ = task_.tickCount();
    saveDialog_ = dialog;
  }

  // The Save dialog is still up and no box of its own is open over it.
  bool saveDialogWaits() const {
    return IsWindow(saveDialog_) && IsWindowVisible(saveDialog_) && IsWindowEnabled(saveDialog_);
  }

  // BM_CLICK can be lost by a dialog that is not the active window: its own command, once.
  void confirmSaveDialogAgain() {
    if (confirmedAgain_ || !confirmButton_ || task_.otherFileRefused.load()) return;
    if (task_.tickCount() - clickedAt_ < kConfirmAgainAfterMs || !saveDialogWaits()) return;
    PostMessageW(saveDialog_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(confirmButton_));
    confirmedAgain_ = true;
  }

  // A question while the Save dialog is up is its overwrite question. The export folder was
  // emptied, so Yes is right only for the typed OBJ path that still exists (an old file that
  // could not be deleted) and a question of the Save dialog's own; anything else means the
  // dialog is about to write elsewhere, perhaps over a file of the user's.
  void answerOverwriteQuestion(HWND box) {
    if (!asksYesOrNo(box)) return;
    const bool ownQuestion = GetWindow(box, GW_OWNER) == saveDialog_;
    if (ownQuestion && GetFileAttributesW(task_.objPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
      answerBox(box, IDYES);
      return;
    }
    answerBox(box, IDNO);
    task_.otherFileRefused.store(true);
  }

  // After a refused question the dialog is cancelled, once its question has gone.
  void cancelSaveDialog() {
    if (cancelSent_ || !saveDialogWaits()) return;
    PostMessageW(saveDialog_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(saveDialog_, IDCANCEL)));
    cancelSent_ = true;
  }

  void confirmFollowingWindows() {
    const bool saveDialogUp = IsWindow(saveDialog_) && IsWindowVisible(saveDialog_);
    if (saveDialogUp) {
      if (task_.otherFileRefused.load())
        cancelSaveDialog();
      else
        confirmSaveDialogAgain();
    }
    if (HWND box = findProcessWindow(L"#32770", saveDialog_)) {
      if (saveDialogUp) {
        answerOverwriteQuestion(box);
      } else {
        answerBox(box, IDYES);
      }
    }
    if (optionsConfirmed_ || !task_.confirmOptions) return;
    HWND form = findProcessWindow(L"TOBJForm", nullptr);
    if (!form) return;
    Sleep(100);
    clickConfirmButton(form);
    optionsConfirmed_ = true;
  }

  AutoConfirmTask& task_;
  const DWORD start_;
  HWND saveDialog_ = nullptr;
  HWND confirmButton_ = nullptr;  // the Save dialog's, as clicked
  DWORD clickedAt_ = 0;
  bool fileNameSent_ = false;
  bool confirmedAgain_ = false;
  bool cancelSent_ = false;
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

HWND clickConfirmButton(HWND window, ClickWait wait) {
  HWND button = nullptr;
  EnumChildWindows(window, matchConfirmButton, reinterpret_cast<LPARAM>(&button));
  if (button && wait == ClickWait::NoWait) {
    PostMessageW(button, BM_CLICK, 0, 0);
  } else if (button) {
    SendMessageW(button, BM_CLICK, 0, 0);
  } else {
    PostMessageW(window, WM_COMMAND, IDOK, 0);
  }
  return button;
}
