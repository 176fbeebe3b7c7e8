#include "progress_window.h"

#include <cwchar>

#include "module_handle.h"
#include "window_font.h"

namespace {

constexpr int kClientWidth = 424;
constexpr int kClientHeight = 150;

bool g_classesRegistered = false;

// The plug-in's window font at 9 points on this screen.
HFONT makeFont() {
  HDC screen = GetDC(nullptr);
  int height = -MulDiv(9, screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
  if (screen) ReleaseDC(nullptr, screen);
  return createWindowFont(height, FW_NORMAL);
}

void paintBar(HWND bar) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(bar, &paint);
  RECT all;
  GetClientRect(bar, &all);
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  FrameRect(dc, &all, GetSysColorBrush(COLOR_BTNSHADOW));
  RECT inner = all;
  InflateRect(&inner, -2, -2);
  const int width = inner.right - inner.left;
  const LONG_PTR permille = GetWindowLongPtrW(bar, 0);
  RECT filled = inner;
  if (permille == kProgressIndeterminate) {
    // a block a quarter of the bar wide walks from left to right
    const int block = width / 4;
    const int travel = width + block;
    const LONG_PTR phase = GetWindowLongPtrW(bar, sizeof(LONG_PTR));
    const int at = travel > 0 ? static_cast<int>(phase * 8 % travel) : 0;
    filled.left = inner.left + at - block;
    filled.right = filled.left + block;
    if (filled.left < inner.left) filled.left = inner.left;
    if (filled.right > inner.right) filled.right = inner.right;
  } else {
    filled.right = inner.left + static_cast<int>(width * permille / 1000);
  }
  if (filled.right > filled.left) FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
  EndPaint(bar, &paint);
}

LRESULT CALLBACK barProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    paintBar(bar);
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;  // painted whole in WM_PAINT, without flicker
  return DefWindowProcW(bar, message, wParam, lParam);
}

void registerClasses(WNDPROC windowProc) {
  if (g_classesRegistered) return;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = pluginModule();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kProgressWindowClass;
  RegisterClassW(&wc);
  WNDCLASSW bar = {};
  bar.lpfnWndProc = barProc;
  bar.cbWndExtra = 2 * sizeof(LONG_PTR);  // position in thousandths, step of the moving block
  bar.hInstance = pluginModule();
  bar.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  bar.lpszClassName = kProgressBarClass;
  RegisterClassW(&bar);
  g_classesRegistered = true;
}

std::wstring oneDecimal(double value) {
  wchar_t text[32];
  swprintf(text, 32, L"%.1f", value);
  for (wchar_t* c = text; *c; ++c) {
    if (*c == L'.') *c = L',';
  }
  return text;
}

}  // namespace

std::wstring deliveryStepText(DeliveryStep step) {
  switch (step) {
    case DeliveryStep::optimizing: return L"Оптимизация модели…";
    case DeliveryStep::packing: return L"Упаковка в ZIP…";
    case DeliveryStep::bridge: return L"Передача в локальный мост…";
    case DeliveryStep::uploading: return L"Отправка в облако VIMO…";
    case DeliveryStep::awaitingAnswer: return L"Ожидание ответа VIMO…";
    case DeliveryStep::starting: break;
  }
  return L"";
}

std::wstring uploadBytesText(unsigned long long sent, unsigned long long total) {
  const double mebibyte = 1024.0 * 1024.0;
  return oneDecimal(sent / mebibyte) + L" из " + oneDecimal(total / mebibyte) + L" МБ";
}

LONG_PTR progressPermille(DeliveryStep step, unsigned long long sent, unsigned long long total) {
  const bool upload = step == DeliveryStep::uploading || step == DeliveryStep::awaitingAnswer;
  if (!upload || total == 0) return kProgressIndeterminate;
  if (sent >= total) return 1000;
  return static_cast<LONG_PTR>(sent * 1000 / total);
}

ProgressWindow::ProgressWindow(HWND owner, const std::wstring& modelName, DeliveryControl& control)
    : control_(control) {
  registerClasses(windowProc);
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  const DWORD style = WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME;
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // over the middle of the host's window, or of the screen without one
  RECT around = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &around);
  const int x = around.left + (around.right - around.left - width) / 2;
  const int y = around.top + (around.bottom - around.top - height) / 2;
  window_ = CreateWindowExW(exStyle, kProgressWindowClass, kProgressWindowTitle, style, x, y, width,
                            height, owner, nullptr, pluginModule(), this);
  if (!window_) return;
  font_ = makeFont();
  struct Control {
    const wchar_t* cls;
    std::wstring text;
    DWORD style;
    int x, y, w, h, id;
  };
  const Control controls[] = {
      {L"STATIC", L"Модель: " + modelName, SS_NOPREFIX | SS_ENDELLIPSIS, 16, 14, 392, 20,
       kProgressModelId},
      {L"STATIC", deliveryStepText(control_.step()), SS_NOPREFIX, 16, 40, 392, 20, kProgressStepId},
      {kProgressBarClass, L"", 0, 16, 66, 392, 18, kProgressBarId},
      {L"STATIC", L"", SS_NOPREFIX, 16, 90, 260, 20, kProgressBytesId},
      {L"BUTTON", L"Отмена", WS_TABSTOP, 316, 108, 92, 30, IDCANCEL},
  };
  for (const Control& c : controls) {
    HWND child = CreateWindowExW(0, c.cls, c.text.c_str(), WS_CHILD | WS_VISIBLE | c.style, c.x,
                                 c.y, c.w, c.h, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)),
                                 pluginModule(), nullptr);
    if (child) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  refresh();
}

ProgressWindow::~ProgressWindow() {
  if (window_) DestroyWindow(window_);
  if (font_) DeleteObject(font_);
}

void ProgressWindow::show() {
  if (!window_) return;
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  SetFocus(GetDlgItem(window_, IDCANCEL));
}

void ProgressWindow::setText(int id, const std::wstring& text) {
  HWND control = GetDlgItem(window_, id);
  wchar_t shown[128] = {};
  GetWindowTextW(control, shown, 128);
  // only a change is drawn again, so the texts do not flicker every tenth of a second
  if (text != shown) SetWindowTextW(control, text.c_str());
}

void ProgressWindow::refresh() {
  if (!window_) return;
  const DeliveryStep step = control_.step();
  const unsigned long long sent = control_.uploadSent();
  const unsigned long long total = control_.uploadTotal();
  setText(kProgressStepId, deliveryStepText(step));
  // the bytes stay in view while the answer is awaited: all of them went
  const bool bytesKnown =
      (step == DeliveryStep::uploading || step == DeliveryStep::awaitingAnswer) && total > 0;
  setText(kProgressBytesId, bytesKnown ? uploadBytesText(sent, total) : L"");
  HWND bar = GetDlgItem(window_, kProgressBarId);
  const LONG_PTR permille = progressPermille(step, sent, total);
  if (permille == kProgressIndeterminate) SetWindowLongPtrW(bar, sizeof(LONG_PTR), ++phase_);
  if (permille != GetWindowLongPtrW(bar, 0) || permille == kProgressIndeterminate) {
    SetWindowLongPtrW(bar, 0, permille);
    InvalidateRect(bar, nullptr, FALSE);
  }
}

bool ProgressWindow::takeMessage(MSG& msg) {
  return window_ && IsDialogMessageW(window_, &msg);
}

LRESULT CALLBACK ProgressWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_COMMAND:
      if (self && LOWORD(wParam) == IDCANCEL) self->control_.cancel();
      return 0;
    case WM_CLOSE:
      // the window goes when the delivery has ended, not before
      if (self) self->control_.cancel();
      return 0;
    case WM_ENDSESSION:
      if (self && wParam) self->control_.cancel();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
