// Conversions between the plug-in's UTF-16 text and the UTF-8 bytes that leave it, and the
// escaping for URL query values and JSON strings. Pure functions; they never throw on any input
// other than running out of memory.
#pragma once
#include <string>

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(const std::wstring& text);
// UTF-8 to UTF-16; an ill-formed sequence becomes U+FFFD and the rest is still converted.
std::wstring fromUtf8(const std::string& bytes);
// RFC 3986 query-value encoding: unreserved bytes stay, all others become %XX (upper case).
std::wstring percentEncode(const std::string& utf8);
// Escapes backslash, double quote, LF, CR and tab for a JSON string body (no surrounding quotes).
std::string jsonEscape(const std::string& utf8);

// At most limit characters of text, one fewer where the cut would split a surrogate pair.
std::wstring wholeCharacterPrefix(const std::wstring& text, size_t limit);
// Ordinal comparison without regard to case, as Windows compares file and host names.
bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b);
