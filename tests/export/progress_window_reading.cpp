/*
 * Looks up the progress window and reads its controls' text; a waiting test repeats both on each
 * poll, so the window may open late or change its step meanwhile.
 */
#include "progress_window_reading.h"

#include "progress_window.h"
#include "window_driver.h"

HWND findProgressWindow() { return standin::findOwnWindow(kProgressWindowClass); }

std::wstring controlText(HWND window, int id) {
  wchar_t text[256] = {};
  GetWindowTextW(GetDlgItem(window, id), text, 256);
  return text;
}

HWND waitForStep(const std::wstring& step, DWORD timeoutMs) {
  return standin::waitForWindow(
      [&] {
        HWND window = findProgressWindow();
        return window && controlText(window, kProgressStepId) == step ? window : nullptr;
      },
      timeoutMs);
}
