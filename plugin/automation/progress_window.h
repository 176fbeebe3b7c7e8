// The window that shows a delivery under way: the model, the step, the bytes sent and a bar,
// with a button that cancels. It lives on the UI thread, owned by the host's window; the
// caller's loop shows it and refreshes it from the delivery's control.
#pragma once
#include <windows.h>

#include <string>

#include "delivery_control.h"
#include "win_handles.h"

inline constexpr wchar_t kProgressWindowClass[] = L"VimoProgressWindowClass";
inline constexpr wchar_t kProgressBarClass[] = L"VimoProgressBarClass";
inline constexpr wchar_t kProgressWindowTitle[] = L"VIMO — Отправка модели";
inline constexpr int kProgressModelId = 1101;
inline constexpr int kProgressStepId = 1102;
inline constexpr int kProgressBytesId = 1103;
inline constexpr int kProgressBarId = 1104;
// The bar's position in thousandths, as the window's extra value 0; this for a moving bar.
inline constexpr LONG_PTR kProgressIndeterminate = -1;

// The step's text for the user.
std::wstring deliveryStepText(DeliveryStep step);
// "12,3 из 45,6 МБ" (mebibytes, one decimal, a decimal comma).
std::wstring uploadBytesText(unsigned long long sent, unsigned long long total);
// The bar's position while the upload has sent that much; kProgressIndeterminate when no
// fraction is known.
LONG_PTR progressPermille(DeliveryStep step, unsigned long long sent, unsigned long long total);

// The frame's place: centred over the owner's frame (over where a minimized owner will be
// restored, since Windows reports a minimized window at -32000,-32000) or over the work area
// without one, and moved as little as needed to lie inside the work area (top left first when
// it is larger). All in screen coordinates.
RECT progressWindowFrame(const RECT& ownerFrame, const RECT& workArea, int width, int height);

class ProgressWindow {
 public:
  // Creates the window hidden; Cancel, Esc, the close box and the end of the Windows session
  // all cancel the control. Without a window class of its own (Windows refused it) there is
  // no window, and the delivery runs without one.
  ProgressWindow(HWND owner, const std::wstring& modelName, DeliveryControl& control);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  HWND handle() const { return window_; }
  void show();
  // Takes the step and the bytes from the control.
  void refresh();
  // For the caller's loop: the window's keyboard handling (Esc, Enter, Tab).
  bool takeMessage(MSG& msg);
  // A drag of the window or its system menu runs a loop of Windows' own, in which the caller's
  // loop does not run: a timer of the window ends such a loop once the delivery's work has ended
  // (deliveryEnded is signalled; the delivering thread itself may linger for WinHTTP's closing
  // reports) or the control is cancelled, so that the caller sees it. The window keeps a handle
  // of its own.
  void watchDelivery(HANDLE deliveryEnded);

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void setText(int id, const std::wstring& text);
  void onWatchTimer();

  DeliveryControl& control_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  unsigned phase_ = 0;  // where the moving bar stands
  UniqueHandle deliveryEnded_;
  bool inSizeMove_ = false;  // a drag (or a move by keyboard) of the window is under way
  bool inMenu_ = false;      // its system menu is open
};
