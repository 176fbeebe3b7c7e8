#include "settings_dialog.h"

#include <windows.h>

#include "account_folders.h"
#include "log.h"
#include "module_handle.h"
#include "own_window.h"
#include "settings.h"
#include "vimo_build_config.h"
#include "window_classes.h"
#include "window_font.h"

namespace {

constexpr int kWidth = 496;
// the hint takes two lines: at this size it is some 600 px long in any common sans-serif font
constexpr int kHintHeight = 40;
constexpr int kHeight = 282 + kHintHeight - 20;
constexpr int kFieldChars = 1024;

// address and apiKey carry the starting values in and the edited ones out. saved tells Save from
// every other ending; closed says only that the window is gone.
struct SettingsDialogState {
  std::wstring address;
  std::wstring apiKey;
  bool saved = false;
  bool closed = false;
  HWND owner = nullptr;
  HWND urlEdit = nullptr;
  HWND keyEdit = nullptr;
  HFONT headingFont = nullptr;
  HFONT bodyFont = nullptr;
};

HWND addControl(HWND dialog, const wchar_t* cls, const std::wstring& text, DWORD style,
                DWORD exStyle, int x, int y, int w, int h, int id, HFONT font) {
  HWND control = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y,
                                 w, h, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 pluginModule(), nullptr);
  // WM_SETFONT does not hand the font over: the control goes on drawing with it, so the font must
  // outlive the control.
  if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return control;
}

void onCreate(HWND dialog, SettingsDialogState& state) {
  state.headingFont = createWindowFont(-15, FW_SEMIBOLD);
  state.bodyFont = createWindowFont(-14, FW_NORMAL);
  HFONT body = state.bodyFont;
  addControl(dialog, L"STATIC", L"Подключение плагина VIMO к Личному кабинету", 0, 0, 18, 14, 444,
             24, 0, state.headingFont);
  addControl(dialog, L"STATIC",
             std::wstring(L"Адрес сервера VIMO (например ") + VIMO_SERVICE_PUBLIC_URL + L"):", 0,
             0, 18, 46, 444, 20, 0, body);
  state.urlEdit = addControl(dialog, L"EDIT", state.address, WS_TABSTOP | ES_AUTOHSCROLL,
                             WS_EX_CLIENTEDGE, 18, 68, 444, 28, kAddressEditId, body);
  addControl(dialog, L"STATIC",
             std::wstring(L"API-ключ из Личного кабинета (") + VIMO_API_KEY_PREFIX + L"...):", 0,
             0, 18, 108, 444, 20, 0, body);
  state.keyEdit = addControl(dialog, L"EDIT", state.apiKey,
                             WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, WS_EX_CLIENTEDGE, 18, 130,
                             444, 28, kKeyEditId, body);
  addControl(dialog, L"STATIC",
             L"Совет: чтобы открыть это окно снова, нажмите «Отправить в VIMO...», удерживая "
             L"Shift.",
             0, 0, 18, 166, 444, kHintHeight, 0, body);
  const int buttonsY = 166 + kHintHeight + 12;
  addControl(dialog, L"BUTTON", L"Сохранить", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 258, buttonsY, 104,
             32, IDOK, body);
  addControl(dialog, L"BUTTON", L"Отмена", WS_TABSTOP, 0, 370, buttonsY, 92, 32, IDCANCEL, body);
}

// Takes at most 1023 characters, as the buffer's last place is for the terminator; a failed read
// leaves the zeroed buffer and gives an empty string.
std::wstring fieldText(HWND edit) {
  wchar_t buffer[kFieldChars] = {};
  GetWindowTextW(edit, buffer, kFieldChars);
  return normaliseSettingText(buffer);
}

// The owner is enabled before the dialog goes, or Windows hands activation to another program.
void endDialog(HWND dialog, const SettingsDialogState& state) {
  if (state.owner) EnableWindow(state.owner, TRUE);
  DestroyWindow(dialog);
}

LRESULT CALLBACK settingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_CREATE stores the pointer and again after WM_NCDESTROY clears it. Messages do
  // arrive outside that span, hence the checks of state below.
  auto* state = reinterpret_cast<SettingsDialogState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      state = static_cast<SettingsDialogState*>(create->lpCreateParams);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
      if (state) onCreate(dialog, *state);
      return 0;
    }
    case WM_COMMAND:
      if (state && LOWORD(wParam) == IDOK) {
        // The fields are read before endDialog, because destroying the dialog destroys its edit
        // controls too.
        state->address = fieldText(state->urlEdit);
        state->apiKey = fieldText(state->keyEdit);
        state->saved = true;
        endDialog(dialog, *state);
        return 0;
      }
      if (state && LOWORD(wParam) == IDCANCEL) {
        endDialog(dialog, *state);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (state) {
        endDialog(dialog, *state);
      } else {
        DestroyWindow(dialog);
      }
      return 0;
    case WM_NCDESTROY:
      // however the window goes, its owner's end included, the loop ends with it; a message sent
      // from another thread is handled inside GetMessageW without it returning, so a posted one
      // lets the loop see it
      if (state) {
        state->closed = true;
        PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
      }
      // the state lives in the caller's frame: the window must not reach it once it is gone
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(dialog, message, wParam, lParam);
}

bool registerDialogClass() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = settingsDialogProc;
  wc.hInstance = pluginModule();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class background may be a system colour index plus one instead of a real brush; there is
  // then nothing to delete.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kSettingsDialogClass;
  return registerPluginClass(wc);
}

// The dialog's own loop, until the dialog ends or a quit message arrives (which is passed on).
void runModalLoop(HWND dialog, const SettingsDialogState& state) {
  MSG msg;
  while (!state.closed) {
    // No window filter: the host's windows on this thread keep getting their messages, and the
    // WM_NULL posted to the thread, which belongs to no window, is seen as well.
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // the quit belongs to the host's own loop further out
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got == -1) break;
    if (IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void showWarning(const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), L"VIMO", MB_ICONWARNING);
}

SettingsDialogResult storeValues(const SettingsDialogState& state, std::wstring& serviceUrl,
                                 std::wstring& apiKey) {
  SettingWrite urlWrite = SettingWrite::Written;
  if (!state.address.empty()) {
    serviceUrl = state.address;
    urlWrite = writeServiceSetting(L"url", state.address);
  }
  apiKey = state.apiKey;
  SettingWrite keyWrite = writeServiceSetting(L"api_key", state.apiKey);
  writeLog(L"Settings saved via dialog: url=" + serviceUrl);
  if (urlWrite == SettingWrite::FileNotWritten || keyWrite == SettingWrite::FileNotWritten) {
    showWarning(settingsNotWrittenText(accountSettingsPath()));
    return SettingsDialogResult::NotStored;
  }
  if (keyWrite == SettingWrite::KeyNotProtected) {
    showWarning(kKeyNotProtectedText);
    return SettingsDialogResult::NotStored;
  }
  return SettingsDialogResult::Stored;
}

}  // namespace

std::wstring settingsNotWrittenText(const std::wstring& settingsFile) {
  return L"Не удалось сохранить настройки подключения VIMO в файл:\n" + settingsFile +
         L"\n\nВ папку вашего профиля Windows не удаётся записать файл. Проверьте, что на диске "
         L"есть место и что антивирус не блокирует запись, затем введите настройки снова. Если "
         L"ошибка повторится, обратитесь к администратору компьютера.";
}

// For " abc/ " begin is 1 and end is 3, which gives "abc". Text of spaces alone stops at the first
// check, and "/" at the second; both give an empty string.
std::wstring normaliseSettingText(const std::wstring& text) {
  size_t begin = text.find_first_not_of(L" \t");
  if (begin == std::wstring::npos) return {};
  size_t end = text.find_last_not_of(L" \t/");
  if (end == std::wstring::npos || end < begin) return {};
  return text.substr(begin, end - begin + 1);
}

SettingsDialogResult runSettingsDialog(std::wstring& serviceUrl, std::wstring& apiKey) {
  // as when the window cannot be created: nothing shown, nothing changed
  if (!registerDialogClass()) return SettingsDialogResult::Cancelled;
  SettingsDialogState state;
  state.address = serviceUrl;
  state.apiKey = apiKey;

  // Centred on the primary screen: at 1920 by 1080 the corner is at 712, 399.
  int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  // only a window of this process may own the dialog: another program's must not be disabled
  HWND owner = ownForegroundWindow();
  state.owner = owner;
  // WM_CREATE is handled inside this call, so the fonts and edit fields in state are already set
  // when it returns.
  HWND dialog = CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, kSettingsDialogClass,
                                kSettingsDialogTitle, WS_CAPTION | WS_SYSMENU, x, y, kWidth,
                                kHeight, owner, nullptr, pluginModule(), &state);
  if (!dialog) {
    // The fonts are null unless WM_CREATE ran before the creation failed.
    if (state.headingFont) DeleteObject(state.headingFont);
    if (state.bodyFont) DeleteObject(state.bodyFont);
    return SettingsDialogResult::Cancelled;
  }
  // Disabling the owner is what makes the dialog modal. It comes after the creation check, so a
  // failed creation leaves the owner usable.
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOW);
  UpdateWindow(dialog);
  SetFocus(state.keyEdit);

  runModalLoop(dialog, state);
  // a loop ended by a quit message leaves the window behind; it must not outlive the state
  if (IsWindow(dialog)) endDialog(dialog, state);
  if (owner && IsWindow(owner)) {
    // Covers a dialog destroyed without endDialog, which would otherwise leave the owner disabled;
    // the IsWindow check is for an owner that went with it.
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  }
  // Deleted only now that the controls drawing with them are gone.
  DeleteObject(state.headingFont);
  DeleteObject(state.bodyFont);

  if (!state.saved) return SettingsDialogResult::Cancelled;
  return storeValues(state, serviceUrl, apiKey);
}

bool showSettingsDialog(std::wstring& serviceUrl, std::wstring& apiKey) {
  // NotStored counts as true, since storeValues fills the caller's strings whether or not the
  // writes succeed.
  return runSettingsDialog(serviceUrl, apiKey) != SettingsDialogResult::Cancelled;
}
