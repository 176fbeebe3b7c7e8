/*
 * Shows a small modal form with option boxes and a row of buttons, and reports what ended it.
 * showOptionsForm keeps a FormState on its stack, hands its address to the window at creation and
 * pumps messages until finish marks the state done. formProc fetches that state from the window's
 * user data and passes commands to onCommand. The window classes have to be registered before the
 * window is created, so showOptionsForm does that first.
 */
#include "options_form.h"

#include <mutex>

namespace standin {
namespace {

constexpr wchar_t kCheckBoxClass[] = L"TCheckBox";

// Both button classes copy the system BUTTON class, so one saved procedure serves them both.
WNDPROC g_buttonProc = nullptr;

// buttons[i] is the window made from spec->buttons[i]; onCommand relies on the two sharing an
// index.
struct FormState {
  const FormSpec* spec;
  std::vector<HWND> buttons;
  bool done = false;
  FormOutcome outcome;
};

LRESULT CALLBACK formButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(g_buttonProc, window, message, wParam, lParam);
}

// The form's controls are the standard button under the names the host's toolkit gives them.
void registerClassAs(const wchar_t* name) {
  WNDCLASSW button = {};
  // Starting from the system class keeps its style and extra window bytes, which the button
  // procedure depends on.
  GetClassInfoW(nullptr, L"BUTTON", &button);
  g_buttonProc = button.lpfnWndProc;
  button.lpfnWndProc = formButtonProc;
  button.hInstance = GetModuleHandleW(nullptr);
  button.lpszClassName = name;
  RegisterClassW(&button);
}

void finish(HWND form, FormState& state, FormResult result, const std::wstring& how) {
  // The first ending wins; a click or close that arrives later can't change the outcome.
  if (state.done) return;
  state.done = true;
  state.outcome = {result, how};
  ShowWindow(form, SW_HIDE);
  // a click sent from another thread is handled inside GetMessageW, which would not return
  PostMessageW(form, WM_NULL, 0, 0);
}

void onCommand(HWND form, FormState& state, WPARAM wParam, LPARAM lParam) {
  HWND from = reinterpret_cast<HWND>(lParam);
  for (size_t i = 0; i < state.buttons.size(); ++i) {
    // addControls stores null for a button that could not be created, so a command without a
    // sender must not match it.
    if (state.buttons[i] != from || !from) continue;
    const ButtonSpec& spec = state.spec->buttons[i];
    if (spec.role == ButtonRole::Confirm) finish(form, state, FormResult::Confirmed, spec.caption);
    if (spec.role == ButtonRole::Cancel) finish(form, state, FormResult::Cancelled, spec.caption);
    return;
  }
  // Buttons have been dealt with above, and one with role None leaves the form open.
  if (from) return;  // one of the option boxes
  if (LOWORD(wParam) == IDOK && state.spec->acceptsOkCommand) {
    finish(form, state, FormResult::Confirmed, L"command");
  } else if (LOWORD(wParam) == IDCANCEL) {
    finish(form, state, FormResult::Cancelled, L"command");
  }
}

LRESULT CALLBACK formProc(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<FormState*>(GetWindowLongPtrW(form, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // Messages sent before this one find no state, hence the null checks below. Breaking out
      // lets DefWindowProcW accept the creation.
      SetWindowLongPtrW(form, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_COMMAND:
      if (state) onCommand(form, *state, wParam, lParam);
      return 0;
    case WM_CLOSE:
      if (state) finish(form, *state, FormResult::Cancelled, L"close");
      // Returning here keeps DefWindowProcW from destroying the window; showOptionsForm does so
      // after its loop.
      return 0;
  }
  return DefWindowProcW(form, message, wParam, lParam);
}

}  // namespace

void registerFormClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerClassAs(kFormButtonClass);
    registerClassAs(kCheckBoxClass);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = formProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kOptionsFormClass;
    RegisterClassW(&wc);
  });
}

namespace {

HWND addChild(HWND form, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y,
              int w, int h, int id) {
  return CreateWindowExW(0, cls, text, WS_CHILD | style, x, y, w, h, form,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

void addControls(HWND form, FormState& state) {
  HWND label = addChild(form, L"STATIC", L"Параметры экспорта в OBJ", WS_VISIBLE, 16, 12, 300, 20, 0);
  (void)label;
  int y = 40;
  for (const wchar_t* option : {L"Экспортировать текстуры", L"Разбить на треугольники",
                                L"Сохранить группы объектов"}) {
    HWND box = addChild(form, kCheckBoxClass, option, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 16,
                        y, 300, 22, 0);
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    y += 26;
  }
  int x = 16;
  for (const ButtonSpec& spec : state.spec->buttons) {
    // A hidden button still takes its 104-pixel slot: 96 wide plus a gap of 8.
    DWORD style = WS_TABSTOP | (spec.visible ? WS_VISIBLE : 0) | (spec.enabled ? 0 : WS_DISABLED);
    state.buttons.push_back(
        addChild(form, spec.className.c_str(), spec.caption.c_str(), style, x, 150, 96, 30, spec.id));
    x += 104;
  }
}

}  // namespace

FormSpec FormSpec::standard() {
  FormSpec spec;
  spec.buttons = {{L"Экспорт", 0, ButtonRole::Confirm}, {L"Отмена", 0, ButtonRole::Cancel}};
  return spec;
}

FormOutcome showOptionsForm(const FormSpec& spec, HWND owner) {
  registerFormClasses();
  FormState state{&spec, {}, false, {}};
  // At least three slots are counted, so two buttons give 16 + 312 + 16 = 344, wide enough for the
  // 300-pixel boxes.
  int width = 16 + 104 * static_cast<int>(spec.buttons.size() < 3 ? 3 : spec.buttons.size()) + 16;
  HWND form = CreateWindowExW(WS_EX_DLGMODALFRAME, kOptionsFormClass, L"Экспорт в OBJ",
                              WS_CAPTION | WS_SYSMENU | WS_POPUP, 200, 200, width, 230, owner,
                              nullptr, GetModuleHandleW(nullptr), &state);
  if (!form) return {FormResult::Cancelled, L"no window"};
  addControls(form, state);
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(form, SW_SHOW);
  UpdateWindow(form);

  MSG msg;
  while (!state.done) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The quit message is posted again for the thread's outer loop; the outcome stays Cancelled
      // with an empty how.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got == -1) break;
    // IsDialogMessageW handles Tab and Escape and dispatches what it takes, so such a message must
    // not be dispatched again.
    if (IsDialogMessageW(form, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The owner is enabled before the form goes, or Windows would activate some other window.
  if (owner) EnableWindow(owner, TRUE);
  DestroyWindow(form);
  return state.outcome;
}

}  // namespace standin
