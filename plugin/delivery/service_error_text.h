// What the upload's failure boxes show of the service's answer.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

// At most this many characters of the service's text reach a box, the cut marked with "…".
inline constexpr size_t kServiceErrorTextLimit = 1000;

// The text without control characters (line feeds stay) and without the bidirectional
// controls that could make the box read otherwise than it is, cut to kServiceErrorTextLimit.
std::wstring serviceErrorText(const std::wstring& text);

// "Сервер вернул код HTTP <status>", and for the codes a user can act on a second line that
// says what the code means (for 413 with the archive's size in megabytes).
std::wstring statusErrorText(DWORD status, unsigned long long archiveBytes);

// The statuses after which neither the API-key settings nor a second upload can help: a proxy
// that wants a password, an archive larger than the service takes.
bool retryCannotHelp(DWORD status);
