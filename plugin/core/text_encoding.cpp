/*
 * Converts between UTF-16 and UTF-8 by asking Windows for the size first and then filling a string
 * of exactly that size. The two escapers work on UTF-8 bytes, so UTF-16 text has to pass through
 * toUtf8 before them.
 */
#include "text_encoding.h"

#include <windows.h>

std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  // lengths beyond INT_MAX cannot be passed to the conversion in one call
  if (text.size() > 0x7FFFFFFF) return {};
  // Passing the length instead of -1 converts embedded NULs too and adds no terminator to the
  // result.
  const int units = static_cast<int>(text.size());
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size < 1) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), units, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring fromUtf8(const std::string& bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() > 0x7FFFFFFF) return {};
  const int length = static_cast<int>(bytes.size());
  int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
  if (size < 1) return {};
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, out.data(), size);
  return out;
}

std::wstring percentEncode(const std::string& utf8) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring out;
  out.reserve(utf8.size() * 3);
  // Unsigned matters here: a byte from 0x80 up would be negative as a signed char, and c >> 4
  // would index before the digit table.
  for (unsigned char c : utf8) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<wchar_t>(c));
    } else {
      out.push_back(L'%');
      // High half first: "é" is the bytes C3 A9 and becomes "%C3%A9".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string jsonEscape(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  // Going byte by byte cannot split a character: every byte of a multi-byte UTF-8 sequence is 0x80
  // or above, so none equals an escaped ASCII character.
  for (char c : utf8) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c); break;
    }
  }
  return out;
}

std::wstring wholeCharacterPrefix(const std::wstring& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  // A high surrogate just before the cut has its partner behind it. With "ab" plus one surrogate
  // pair and limit 3, text[2] is the high half, so the cut moves to 2 and "ab" remains.
  if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
  return text.substr(0, cut);
}

bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}
