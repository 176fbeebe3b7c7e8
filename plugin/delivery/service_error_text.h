// What the upload's failure boxes may show of the error text the service sent.
#pragma once
#include <cstddef>
#include <string>

// At most this many characters of the service's text reach a box, the cut marked with "…".
inline constexpr size_t kServiceErrorTextLimit = 1000;

// The text without control characters (line feeds stay) and without the bidirectional
// controls that could make the box read otherwise than it is, cut to kServiceErrorTextLimit.
std::wstring serviceErrorText(const std::wstring& text);
