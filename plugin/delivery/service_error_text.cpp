/*
 * Prepares what a message box shows after the service refuses an upload. Text from the service is
 * filtered and then shortened, while a bare HTTP status becomes a fixed sentence, with a second
 * line where the status has a known meaning.
 */
#include "service_error_text.h"

#include <cwchar>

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
  // The length is measured after filtering, so dropped characters do not use up the limit.
  if (kept.size() <= kServiceErrorTextLimit) return kept;
  // One place is reserved for the mark: the prefix gets a limit of 999, and the mark makes 1000.
  return wholeCharacterPrefix(kept, kServiceErrorTextLimit - 1) + L'…';
}

namespace {

// megabytes as the progress window counts them (2^20 bytes), one decimal, a decimal comma
std::wstring megabytesText(unsigned long long bytes) {
  wchar_t text[32];
  // 1572864 bytes divided by 1048576 give "1.5", which the loop turns into "1,5"; a comma already
  // written by the locale stays.
  swprintf(text, 32, L"%.1f", bytes / (1024.0 * 1024.0));
  for (wchar_t* c = text; *c; ++c) {
    if (*c == L'.') *c = L',';
  }
  return text;
}

std::wstring statusMeaning(DWORD status, unsigned long long archiveBytes) {
  switch (status) {
    case 401:
    case 403: return L"Сервер не принял API-ключ.";
    case 407: return L"Прокси-сервер сети требует пароль. Обратитесь к администратору сети.";
    case 413: return L"Архив (" + megabytesText(archiveBytes) + L" МБ) больше, чем принимает сервер.";
    case 429:
    case 502:
    case 503:
    case 504: return L"Сервер VIMO временно недоступен. Повторите попытку позже.";
  }
  // An empty meaning makes statusErrorText leave out the second line, as for status 500.
  return std::wstring();
}

}  // namespace

std::wstring statusErrorText(DWORD status, unsigned long long archiveBytes) {
  std::wstring text = L"Сервер вернул код HTTP " + std::to_wstring(status);
  const std::wstring meaning = statusMeaning(status, archiveBytes);
  return meaning.empty() ? text : text + L"\n" + meaning;
}

bool retryCannotHelp(DWORD status) { return status == 407 || status == 413; }
