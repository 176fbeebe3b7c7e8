#include "auto_confirm.h"

#include <algorithm>
#include <new>

#include "box_reading.h"
#include "log.h"

namespace {

constexpr DWORD kTimeLimitMs = 59999;
// how long a dialog may take to answer one message before it counts as busy
constexpr UINT kAnswerMs = 250;
// how long the Save dialog's box must stay the same before the path is typed
constexpr DWORD kSettleMs = 500;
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

// Reads a box's text without waiting for good on a dialog that does not answer.
bool readText(HWND window, size_t room, std::wstring& text) {
  std::wstring buffer(room + 2, L'\0');
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                           SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerMs, &length)) {
    return false;
  }
  buffer.resize(std::min<size_t>(length, buffer.size()));
  text = buffer;
  return true;
}

// A box's text in the log's one line per event.
std::wstring oneLine(std::wstring text) {
  std::replace(text.begin(), text.end(), L'\r', L' ');
  std::replace(text.begin(), text.end(), L'\n', L' ');
  return text;
}

bool answers(HWND window) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerMs, &ignored) != 0;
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

  // Waits for the answer: once typed into, the dialog's box is read as it is.
  std::wstring fileNameText(HWND edit) const {
    std::wstring text(task_.objPath.size() + MAX_PATH, L'\0');
    LRESULT length = SendMessageW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(length > 0 ? std::min<size_t>(static_cast<size_t>(length), text.size()) : 0);
    return text;
  }

  // A dialog that is still setting itself up may put its own initial name into the box after
  // the worker has typed: type only once it answers and its box has stayed the same a while.
  bool settled(HWND dialog, HWND edit) {
    std::wstring text;
    if (!answers(dialog) || !readText(edit, task_.objPath.size() + MAX_PATH, text)) {
      settlingDialog_ = nullptr;
      return false;
    }
    const DWORD now = task_.tickCount();
    if (dialog != settlingDialog_ || edit != settlingEdit_ || text != settlingText_) {
      settlingDialog_ = dialog;
      settlingEdit_ = edit;
      settlingText_ = text;
      settlingSince_ = now;
      return false;
    }
    return now - settlingSince_ >= kSettleMs;
  }

  // Sets the box's text, and in an Edit replaces it once more as typing would, so that a dialog
  // whose own state follows typing sees it too. True when the text reads back as the path.
  bool typePath(HWND edit) {
    const wchar_t* path = task_.objPath.c_str();
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
    if (hasClass(edit, L"Edit")) {
      SendMessageW(edit, EM_SETSEL, 0, -1);
      SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(path));
    }
    return fileNameText(edit) == task_.objPath;
  }

  void typeFileName() {
    HWND dialog = findProcessWindow(L"#32770", nullptr);
    if (!dialog) return;
    HWND edit = findFileNameEdit(dialog);
    if (!edit || !settled(dialog, edit)) return;
    if (!typePath(edit)) typePath(edit);
    fileNameSent_ = true;
    saveDialog_ = dialog;
    Sleep(60);
    // what the dialog holds now is what it would save: anything else is never confirmed
    const std::wstring readBack = fileNameText(edit);
    if (readBack != task_.objPath) {
      writeLog(L"Save dialog file name reads back as: " + readBack);
      task_.saveDialogEnd.store(SaveDialogEnd::PathNotTaken);
      cancelWanted_ = true;
      cancelSaveDialog();
      return;
    }
    confirmSaveDialog();
  }

  // Once, by the dialog's own command as its button sends it: a click can be lost by a dialog
  // that is not active, and a second confirm cannot tell a lost one from a dialog still at work.
  void confirmSaveDialog() {
    HWND button = findButton(saveDialog_, isConfirmButton);
    PostMessageW(saveDialog_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    task_.saveDialogEnd.store(SaveDialogEnd::Confirmed);
  }

  // The Save dialog is still up and no box of its own is open over it.
  bool saveDialogWaits() const {
    return IsWindow(saveDialog_) && IsWindowVisible(saveDialog_) && IsWindowEnabled(saveDialog_);
  }

  void cancelSaveDialog() {
    if (cancelSent_ || !saveDialogWaits()) return;
    PostMessageW(saveDialog_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(saveDialog_, IDCANCEL)));
    cancelSent_ = true;
  }

  // Yes only for the dialog's own question about the typed OBJ, an old file that could not be
  // cleared from the export folder. Where the question cannot be read, the dialog's box must
  // still hold the typed path.
  bool asksToReplaceTheTypedFile(HWND box, const BoxReading& reading) const {
    if (!reading.hasButton(IDYES) || !reading.hasButton(IDNO)) return false;
    if (GetWindow(box, GW_OWNER) != saveDialog_) return false;
    if (GetFileAttributesW(task_.objPath.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    if (!reading.text.empty()) return textNamesFile(reading.text, task_.objPath);
    HWND edit = findFileNameEdit(saveDialog_);
    return edit && fileNameText(edit) == task_.objPath;
  }

  // Any other box means the dialog is not saving where it was told: OK where that is its only
  // button, else No (or Cancel), and the dialog is cancelled once the box has gone.
  void answerSaveDialogBox(HWND box) {
    if (box == answeredBox_ || findFileNameEdit(box)) return;
    BoxReading reading = readBox(box);
    if (reading.buttons.empty()) return;
    answeredBox_ = box;
    if (asksToReplaceTheTypedFile(box, reading)) {
      pressBoxButton(box, reading, IDYES);
      return;
    }
    int id = reading.hasButton(IDNO) ? IDNO : IDCANCEL;
    if (reading.buttons.size() == 1) id = reading.buttons.front().id;
    pressBoxButton(box, reading, id);
    writeLog(L"Save dialog showed: " + reading.title + L": " + oneLine(reading.text));
    if (task_.saveDialogEnd.load() != SaveDialogEnd::BoxShown) {
      task_.saveDialogText = reading.text;
      task_.saveDialogEnd.store(SaveDialogEnd::BoxShown);
    }
    cancelWanted_ = true;
  }

  // After the Save dialog: every box with a Yes is answered Yes.
  void answerLaterBox(HWND box) {
    if (findFileNameEdit(box)) return;
    BoxReading reading = readBox(box);
    pressBoxButton(box, reading, IDYES);
  }

  void confirmFollowingWindows() {
    const bool saveDialogUp = IsWindow(saveDialog_) && IsWindowVisible(saveDialog_);
    if (saveDialogUp && cancelWanted_) cancelSaveDialog();
    if (HWND box = findProcessWindow(L"#32770", saveDialog_)) {
      if (saveDialogUp) {
        answerSaveDialogBox(box);
      } else {
        answerLaterBox(box);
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
  HWND settlingDialog_ = nullptr;
  HWND settlingEdit_ = nullptr;
  std::wstring settlingText_;
  DWORD settlingSince_ = 0;
  HWND answeredBox_ = nullptr;
  bool fileNameSent_ = false;
  bool cancelWanted_ = false;
  bool cancelSent_ = false;
  bool optionsConfirmed_ = false;
};

// COM for the worker's thread, for reading task dialogs through Active Accessibility.
class ThreadCom {
 public:
  ThreadCom() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ThreadCom() {
    if (result_ >= 0) CoUninitialize();
  }
  ThreadCom(const ThreadCom&) = delete;
  ThreadCom& operator=(const ThreadCom&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

DWORD WINAPI autoConfirmThread(LPVOID param) {
  std::unique_ptr<std::shared_ptr<AutoConfirmTask>> held(
      static_cast<std::shared_ptr<AutoConfirmTask>*>(param));
  if (!held || !*held) return 0;
  ThreadCom com;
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

void clickConfirmButton(HWND window) {
  if (HWND button = findButton(window, isConfirmButton)) {
    SendMessageW(button, BM_CLICK, 0, 0);
  } else {
    PostMessageW(window, WM_COMMAND, IDOK, 0);
  }
}
