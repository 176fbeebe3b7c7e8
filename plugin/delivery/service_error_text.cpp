/*
 * Filters the service's error text first and measures it afterwards, so dropped characters do not
 * count towards the limit.
 */
#include "service_error_text.h"

#include "text_encoding.h"

namespace {

bool isControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// embeddings and overrides (U+202A..U+202E) and isolates (U+2066..U+2069)
bool isBidiControl(wchar_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::wstring serviceErrorText(const std::wstring& text) {
  std::wstring kept;
  kept.reserve(text.size());
  for (wchar_t c : text) {
    if ((isControl(c) && c != L'\n') || isBidiControl(c)) continue;
    kept += c;
  }
  if (kept.size() <= kServiceErrorTextLimit) return kept;
  // The prefix is asked for 999 characters, which leaves the thousandth for the ellipsis.
  return wholeCharacterPrefix(kept, kServiceErrorTextLimit - 1) + L'…';
}
