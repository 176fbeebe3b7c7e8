#include "progress_window.h"

#include <algorithm>
#include <cwchar>

#include "module_handle.h"
#include "window_classes.h"
#include "window_font.h"

namespace {

constexpr int kClientWidth = 424;
constexpr int kClientHeight = 150;
constexpr UINT_PTR kWatchTimerId = 1;
constexpr UINT kWatchEveryMs = 50;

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

bool registerClasses(WNDPROC windowProc) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = pluginModule();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kProgressWindowClass;
  if (!registerPluginClass(wc)) return false;
  WNDCLASSW bar = {};
  bar.lpfnWndProc = barProc;
  bar.cbWndExtra = 2 * sizeof(LONG_PTR);  // position in thousandths, step of the moving block
  bar.hInstance = pluginModule();
  bar.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  bar.lpszClassName = kProgressBarClass;
  return registerPluginClass(bar);
}

// The work area of the owner's monitor (for a minimized owner, the monitor it will be restored
// on), or of the primary one.
MONITORINFO ownerMonitor(HWND owner) {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  HMONITOR monitor = owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                           : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) {
    info.rcMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    info.rcWork = info.rcMonitor;
  }
  return info;
}

// The owner's frame on the screen; a minimized owner's is where it will be restored.
RECT ownerFrame(HWND owner, const MONITORINFO& monitor) {
  RECT frame = monitor.rcWork;
  if (!owner) return frame;
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  if (IsIconic(owner) && GetWindowPlacement(owner, &placement)) {
    frame = placement.rcNormalPosition;
    // the normal position of a window without WS_EX_TOOLWINDOW counts from the work area's
    // corner, not the screen's
    if (!(GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
      OffsetRect(&frame, monitor.rcWork.left - monitor.rcMonitor.left,
                 monitor.rcWork.top - monitor.rcMonitor.top);
    }
    return frame;
  }
  GetWindowRect(owner, &frame);
  return frame;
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

RECT progressWindowFrame(const RECT& ownerFrame, const RECT& workArea, int width, int height) {
  int x = ownerFrame.left + (ownerFrame.right - ownerFrame.left - width) / 2;
  int y = ownerFrame.top + (ownerFrame.bottom - ownerFrame.top - height) / 2;
  // the right and bottom edges first, so that a frame larger than the work area keeps its
  // caption and its left edge in view
  x = std::max<int>(workArea.left, std::min<int>(x, workArea.right - width));
  y = std::max<int>(workArea.top, std::min<int>(y, workArea.bottom - height));
  return RECT{x, y, x + width, y + height};
}

ProgressWindow::ProgressWindow(HWND owner, const std::wstring& modelName, DeliveryControl& control)
    : control_(control) {
  // never a window of a class that is not this library's
  if (!registerClasses(windowProc)) return;
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  const DWORD style = WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME;
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const MONITORINFO monitor = ownerMonitor(owner);
  const RECT place = progressWindowFrame(ownerFrame(owner, monitor), monitor.rcWork,
                                         frame.right - frame.left, frame.bottom - frame.top);
  window_ = CreateWindowExW(exStyle, kProgressWindowClass, kProgressWindowTitle, style, place.left,
                            place.top, place.right - place.left, place.bottom - place.top, owner,
                            nullptr, pluginModule(), this);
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
  // the bytes stay in view while the answer is awaited (all of them went), as the bar does
  const LONG_PTR permille = progressPermille(step, sent, total);
  setText(kProgressBytesId, permille != kProgressIndeterminate ? uploadBytesText(sent, total) : L"");
  HWND bar = GetDlgItem(window_, kProgressBarId);
  if (permille == kProgressIndeterminate) SetWindowLongPtrW(bar, sizeof(LONG_PTR), ++phase_);
  if (permille != GetWindowLongPtrW(bar, 0) || permille == kProgressIndeterminate) {
    SetWindowLongPtrW(bar, 0, permille);
    InvalidateRect(bar, nullptr, FALSE);
  }
}

bool ProgressWindow::takeMessage(MSG& msg) {
  return window_ && IsDialogMessageW(window_, &msg);
}

void ProgressWindow::watchDelivery(HANDLE deliveryEnded) {
  if (!window_ || !deliveryEnded) return;
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), deliveryEnded, GetCurrentProcess(), &own,
                       SYNCHRONIZE, FALSE, 0)) {
    return;
  }
  deliveryEnded_.reset(own);
  SetTimer(window_, kWatchTimerId, kWatchEveryMs, nullptr);
}

void ProgressWindow::onWatchTimer() {
  if (!inSizeMove_ && !inMenu_) return;  // the caller's loop runs and sees the end itself
  const bool ended = control_.cancelled() ||
                     WaitForSingleObject(deliveryEnded_.get(), 0) == WAIT_OBJECT_0;
  if (!ended) return;
  if (inMenu_) EndMenu();
  SendMessageW(window_, WM_CANCELMODE, 0, 0);
  // a move loop that a cancel of its mode does not end (Wine's) ends on the button's release;
  // where the loop has ended already, the release reaches the window's client area and does
  // nothing
  if (inSizeMove_) PostMessageW(window_, WM_LBUTTONUP, 0, 0);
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
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
      if (self) self->inSizeMove_ = message == WM_ENTERSIZEMOVE;
      break;
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
      if (self) self->inMenu_ = message == WM_ENTERMENULOOP;
      break;
    case WM_TIMER:
      if (self && wParam == kWatchTimerId) {
        self->onWatchTimer();
        return 0;
      }
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
