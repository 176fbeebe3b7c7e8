/*
 * Sizes a buffer by the reported length, then copies the text into it.
 */
#include "control_text.h"

#include <vector>

std::wstring readControlText(HWND control) {
  int length = GetWindowTextLengthW(control);
  if (length < 1) return {};
  // one extra for the terminating NUL: 5 characters need 6
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control, buffer.data(), length + 1);
  return std::wstring(buffer.data());
}
