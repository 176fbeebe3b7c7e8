#include "test_dialogs.h"

#include <vector>

namespace {

constexpr int kComboId = 1148;
constexpr int kEditId = 1152;
constexpr int kInnerEditId = 1001;

// A dialog template with no items; the controls are made in WM_INITDIALOG.
std::vector<WORD> emptyTemplate() {
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
  auto* dlg = reinterpret_cast<DLGTEMPLATE*>(t.data());
  dlg->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME;
  dlg->cx = 260;
  dlg->cy = 90;
  // menu, class and title: all empty (the three zero words after the header)
  return t;
}

struct DialogState {
  FileNameLayout layout;
  TestDialogResult result;
};

HWND makeChild(HWND parent, const wchar_t* cls, DWORD style, int x, int y, int w, int h, int id) {
  return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                         nullptr);
}

HWND layoutEdit(HWND dialog, FileNameLayout layout) {
  switch (layout) {
    case FileNameLayout::ComboEdit:
      return FindWindowExW(GetDlgItem(dialog, kComboId), nullptr, L"Edit", nullptr);
    case FileNameLayout::ContainerEdit:
      return GetDlgItem(GetDlgItem(dialog, kComboId), kInnerEditId);
    case FileNameLayout::PlainEdit1152:
      return GetDlgItem(dialog, kEditId);
  }
  return nullptr;
}

void buildLayout(HWND dialog, FileNameLayout layout) {
  makeChild(dialog, L"Static", 0, 10, 14, 80, 20, 1090);
  switch (layout) {
    case FileNameLayout::ComboEdit:
      makeChild(dialog, L"ComboBox", CBS_DROPDOWN | WS_TABSTOP, 100, 10, 260, 200, kComboId);
      break;
    case FileNameLayout::ContainerEdit: {
      HWND box = makeChild(dialog, L"Static", 0, 100, 10, 260, 24, kComboId);
      makeChild(box, L"Edit", ES_AUTOHSCROLL, 0, 0, 260, 24, kInnerEditId);
      break;
    }
    case FileNameLayout::PlainEdit1152:
      makeChild(dialog, L"Edit", ES_AUTOHSCROLL | WS_TABSTOP, 100, 10, 260, 24, kEditId);
      break;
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
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      state = reinterpret_cast<DialogState*>(lParam);
      buildLayout(dialog, state ? state->layout : FileNameLayout::ComboEdit);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        if (state) {
          state->result.typed = textOf(layoutEdit(dialog, state->layout));
          state->result.ended = LOWORD(wParam);
          EndDialog(dialog, LOWORD(wParam));
        } else {
          ShowWindow(dialog, SW_HIDE);  // the modeless one stays for its text to be read
        }
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

TestDialogResult runFileNameDialog(FileNameLayout layout) {
  std::vector<WORD> t = emptyTemplate();
  DialogState state{layout, {}};
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()),
                          nullptr, fileDialogProc, reinterpret_cast<LPARAM>(&state));
  return state.result;
}

HWND createFileNameDialog() {
  std::vector<WORD> t = emptyTemplate();
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                    reinterpret_cast<DLGTEMPLATE*>(t.data()), nullptr,
                                    fileDialogProc, 0);
}

std::wstring fileNameText(HWND dialog) { return textOf(layoutEdit(dialog, FileNameLayout::ComboEdit)); }

DWORD waitPumping(HANDLE handle, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return WAIT_TIMEOUT;
    DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return r;
    if (r != WAIT_OBJECT_0 + 1) return r;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void pumpFor(DWORD ms) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  waitPumping(never, ms);
  CloseHandle(never);
}
