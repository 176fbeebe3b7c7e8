// What the tests around a click of vimo.plg share, in this area and the HTTPS one: Wine's view
// of a Linux path, a quoted command-line argument, vimo.ini as the installer leaves it, and the
// addresses a click opened in the recorded browser. Nothing of either area's service, so that
// both can include it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// "/a/b" (UTF-8) -> "Z:\a\b"
std::wstring wineView(const std::string& unixPath);
std::wstring inQuotes(const std::wstring& s);
// vimo.ini as the installer leaves it: UTF-16 with its byte-order mark.
bool writeIni(const std::wstring& path, const std::wstring& text);

// Lines the browser recorder wrote that contain the marker, waiting up to timeoutMs for one.
std::vector<std::string> browserLinesWith(const std::string& marker, DWORD timeoutMs);
// A text unique to this moment, for addresses the browser is to open.
std::string uniqueMarker();
