#include "test_dialogs.h"

#include <commctrl.h>

#include <mutex>
#include <vector>

namespace {

// In ContainerEdit this id belongs to a Static, so finding it does not prove that the control is a
// combo box.
constexpr int kComboId = 1148;
constexpr int kEditId = 1152;
constexpr int kInnerEditId = 1001;

// A dialog template with no items; the controls are made in WM_INITDIALOG.
std::vector<WORD> emptyTemplate() {
  // The header is 18 bytes, so this gives 9 + 3 = 12 words. The zeroed item count means no items
  // follow, and without DS_SETFONT no font data is expected after the title.
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
  auto* dlg = reinterpret_cast<DLGTEMPLATE*>(t.data());
  dlg->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME;
  // Size is in dialog units here, whereas the children made later are placed in pixels.
  dlg->cx = 260;
  dlg->cy = 90;
  // menu, class and title: all empty (the three zero words after the header)
  return t;
}

// Both creators initialise this by position (layout, result, modeless, behaviour), so the first
// four fields must keep their order.
struct DialogState {
  FileNameLayout layout;
  TestDialogResult result;
  bool modeless = false;
  DialogBehaviour behaviour{};
  int userMessages = 0;
  int okFromButton = 0;
  int cancels = 0;
  std::wstring typedName{};  // what typing (EM_REPLACESEL) left in the box
};

// The containers current Windows puts between a dialog and its controls; they pass their
// children's commands up, as the real ones do.
constexpr const wchar_t* kContainerClasses[] = {L"DirectUIHWND", L"FloatNotifySink", L"CtrlNotifySink"};

// A click on a button inside the sink climbs sink, surface, dialog. lParam is passed on untouched,
// so the dialog still sees the button's own handle.
LRESULT CALLBACK containerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) return SendMessageW(GetParent(window), message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

void registerContainers() {
  // Window classes belong to the process and a second registration of a name fails, so this runs
  // once even when several threads build dialogs.
  static std::once_flag once;
  std::call_once(once, [] {
    for (const wchar_t* name : kContainerClasses) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = containerProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = name;
      RegisterClassW(&wc);
    }
  });
}

// For a WS_CHILD window the menu argument carries the control id, hence the cast.
HWND makeChild(HWND parent, const wchar_t* cls, DWORD style, int x, int y, int w, int h, int id) {
  return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                         nullptr);
}

// Follows the same window tree that buildLayout creates; a change to one must be made in the
// other. The edit inside a combo box is made by the combo itself, so it is found by class and not
// by id.
HWND layoutEdit(HWND dialog, FileNameLayout layout) {
  switch (layout) {
    case FileNameLayout::ComboEdit:
      return FindWindowExW(GetDlgItem(dialog, kComboId), nullptr, L"Edit", nullptr);
    case FileNameLayout::ContainerEdit:
      return GetDlgItem(GetDlgItem(dialog, kComboId), kInnerEditId);
    case FileNameLayout::PlainEdit1152:
      return GetDlgItem(dialog, kEditId);
    case FileNameLayout::DirectUiComboEdit: {
      HWND surface = FindWindowExW(dialog, nullptr, L"DirectUIHWND", nullptr);
      HWND sink = FindWindowExW(surface, nullptr, L"FloatNotifySink", nullptr);
      return FindWindowExW(FindWindowExW(sink, nullptr, L"ComboBox", nullptr), nullptr, L"Edit", nullptr);
    }
  }
  return nullptr;
}

// Swallows only BM_CLICK. Mouse and keyboard input, or an OK command sent straight to the dialog,
// still take effect.
LRESULT CALLBACK clickDroppingProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(button, clickDroppingProc, id);
  if (message == BM_CLICK) return 0;
  return DefSubclassProc(button, message, wParam, lParam);
}

LRESULT CALLBACK typingStateProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                 DWORD_PTR data) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(edit, typingStateProc, id);
  // The edit must handle the message first, so that the text read below already includes the
  // replacement. The whole box is stored: "c" appended to "ab" records "abc", while a lone
  // WM_SETTEXT records nothing.
  LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
  if (message == EM_REPLACESEL) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(edit, buffer, 1024);
    reinterpret_cast<DialogState*>(data)->typedName = buffer;
  }
  return result;
}


// Needs the controls to exist, so it runs after buildLayout. The state outlives the subclassed
// edit, because children are destroyed before the dialog's WM_NCDESTROY frees it.
void applyBehaviour(HWND dialog, DialogState* state) {
  if (state->behaviour.dropsClicks) SetWindowSubclass(GetDlgItem(dialog, IDOK), clickDroppingProc, 1, 0);
  if (state->behaviour.stateFollowsTyping) {
    SetWindowSubclass(layoutEdit(dialog, state->layout), typingStateProc, 1, reinterpret_cast<DWORD_PTR>(state));
  }
}

void buildLayout(HWND dialog, FileNameLayout layout) {
  makeChild(dialog, L"Static", 0, 10, 14, 80, 20, 1090);
  switch (layout) {
    case FileNameLayout::ComboEdit:
      makeChild(dialog, L"ComboBox", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP, 100, 10, 260, 200, kComboId);
      break;
    case FileNameLayout::ContainerEdit: {
      HWND box = makeChild(dialog, L"Static", 0, 100, 10, 260, 24, kComboId);
      makeChild(box, L"Edit", ES_AUTOHSCROLL, 0, 0, 260, 24, kInnerEditId);
      break;
    }
    case FileNameLayout::PlainEdit1152:
      makeChild(dialog, L"Edit", ES_AUTOHSCROLL | WS_TABSTOP, 100, 10, 260, 24, kEditId);
      break;
    case FileNameLayout::DirectUiComboEdit: {
      registerContainers();
      HWND surface = makeChild(dialog, L"DirectUIHWND", 0, 100, 10, 260, 30, 0);
      HWND sink = makeChild(surface, L"FloatNotifySink", 0, 0, 0, 260, 30, 0);
      makeChild(sink, L"ComboBox", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP, 0, 0, 260, 200, kComboId);
      break;
    }
  }
  HWND ok = makeChild(dialog, L"Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 180, 50, 80, 26, IDOK);
  SetWindowTextW(ok, L"&Сохранить");
  HWND cancel = makeChild(dialog, L"Button", WS_TABSTOP, 270, 50, 80, 26, IDCANCEL);
  SetWindowTextW(cancel, L"Отмена");
}

std::wstring textOf(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return buffer;
}

INT_PTR CALLBACK fileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the pointer, since a dialog receives some messages before that
  // one.
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (state && message >= WM_USER && message < WM_APP) ++state->userMessages;
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      state = reinterpret_cast<DialogState*>(lParam);
      buildLayout(dialog, state->layout);
      applyBehaviour(dialog, state);
      return TRUE;
    case WM_COMMAND:
      // BN_CLICKED is 0, so a bare IDOK command looks like a click too; only the button handle in
      // lParam tells them apart. Such a command still ends the dialog but is not counted.
      if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED &&
          reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, IDOK)) {
        ++state->okFromButton;
      }
      if (LOWORD(wParam) == IDCANCEL) ++state->cancels;
      // Comes after the counting, so a refused OK is still recorded. Cancel is not held back by
      // this flag.
      if (LOWORD(wParam) == IDOK && state->behaviour.staysOnOk) return TRUE;
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        if (state->modeless) {
          ShowWindow(dialog, SW_HIDE);  // the modeless one stays for its text to be read
        } else {
          // Filled on cancel as well as on OK. With stateFollowsTyping, a name set only by
          // WM_SETTEXT comes back empty.
          state->result.typed = state->behaviour.stateFollowsTyping ? state->typedName
                                                                     : textOf(layoutEdit(dialog, state->layout));
          state->result.ended = LOWORD(wParam);
          EndDialog(dialog, LOWORD(wParam));
        }
        return TRUE;
      }
      break;
    // The last message a window gets, so nothing uses the state after the delete. A modal state
    // lives on the stack and must not be deleted here.
    case WM_NCDESTROY:
      if (state && state->modeless) delete state;
      break;
  }
  return FALSE;
}

struct TaskBoxState {
  TaskBoxLayout layout;
  DWORD timeoutMs;
  TaskBoxAnswer answer;
};

constexpr UINT_PTR kGiveUpTimer = 1;

void buildTaskBox(HWND box, TaskBoxLayout layout) {
  registerContainers();
  HWND surface = makeChild(box, L"DirectUIHWND", 0, 0, 0, 400, 150, 0);
  // Without button windows, the box is left to be answered by a message or closed by the timer.
  if (layout != TaskBoxLayout::YesBelowDirectUi) return;
  HWND sink = makeChild(surface, L"CtrlNotifySink", 0, 180, 100, 200, 40, 0);
  SetWindowTextW(makeChild(sink, L"Button", WS_TABSTOP, 0, 0, 90, 26, IDYES), L"&Да");
  SetWindowTextW(makeChild(sink, L"Button", WS_TABSTOP, 100, 0, 90, 26, IDNO), L"&Нет");
}

INT_PTR CALLBACK taskBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<TaskBoxState*>(GetWindowLongPtrW(box, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(box, DWLP_USER, lParam);
      state = reinterpret_cast<TaskBoxState*>(lParam);
      SetWindowTextW(box, L"Подтвердить сохранение в виде");
      buildTaskBox(box, state->layout);
      SetTimer(box, kGiveUpTimer, state->timeoutMs, nullptr);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) break;
      // Clicking Yes gives {6, false}; TDM_CLICK_BUTTON with 6 gives {6, true}. On a timeout the
      // answer keeps its initial {0, false}.
      state->answer = {LOWORD(wParam), false};
      EndDialog(box, 0);
      return TRUE;
    case TDM_CLICK_BUTTON:
      state->answer = {static_cast<int>(wParam), true};
      EndDialog(box, 0);
      return TRUE;
    case WM_TIMER:
      if (wParam == kGiveUpTimer) EndDialog(box, 0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

TestDialogResult runFileNameDialog(FileNameLayout layout, DialogBehaviour behaviour) {
  std::vector<WORD> t = emptyTemplate();
  DialogState state{layout, {}, false, behaviour};
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()),
                          nullptr, fileDialogProc, reinterpret_cast<LPARAM>(&state));
  return state.result;
}

HWND createFileNameDialog(FileNameLayout layout, DialogBehaviour behaviour) {
  std::vector<WORD> t = emptyTemplate();
  // On the heap because the dialog outlives this call. The template may go when the function
  // returns, as it is only read during creation.
  auto* state = new DialogState{layout, {}, true, behaviour};
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                           reinterpret_cast<DLGTEMPLATE*>(t.data()), nullptr,
                                           fileDialogProc, reinterpret_cast<LPARAM>(state));
  if (!dialog) delete state;
  return dialog;
}

std::wstring fileNameText(HWND dialog) {
  // The query functions need a window that still exists, so call them before DestroyWindow; a
  // dialog without state gives an empty or zero result.
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return state ? textOf(layoutEdit(dialog, state->layout)) : std::wstring();
}

int okCommandsFromButton(HWND dialog) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return state ? state->okFromButton : 0;
}

int cancelCommands(HWND dialog) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return state ? state->cancels : 0;
}

int userRangeMessages(HWND dialog) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return state ? state->userMessages : 0;
}

TaskBoxAnswer runTaskDialogBox(TaskBoxLayout layout, DWORD timeoutMs, HWND owner) {
  std::vector<WORD> t = emptyTemplate();
  TaskBoxState state{layout, timeoutMs, {}};
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()),
                          owner, taskBoxProc, reinterpret_cast<LPARAM>(&state));
  return state.answer;
}

DWORD waitPumping(HANDLE handle, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. A timeout of 0 returns WAIT_TIMEOUT without testing the handle.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return WAIT_TIMEOUT;
    DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return r;
    // WAIT_OBJECT_0 + 1 means that messages arrived; any other result, such as a timeout or a
    // failure, goes to the caller.
    if (r != WAIT_OBJECT_0 + 1) return r;
    MSG msg;
    // Empties the queue before waiting again, because the wait wakes only for input that is new
    // since the last look at the queue.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void pumpFor(DWORD ms) {
  // Nothing sets this event, so the wait runs its full time while messages are handled.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  waitPumping(never, ms);
  CloseHandle(never);
}
