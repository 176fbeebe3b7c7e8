// vimo.log in the account's local application data (account_folders.h): one time-stamped UTF-8
// line per event; the plug-in folder is never written. Logging never fails towards its caller;
// a line that cannot be written is lost silently.
#pragma once
#include <windows.h>

#include <string>

void writeLog(const std::wstring& text);
// "[hh:mm:ss.mmm] " + text + CR LF, as written to the file.
std::wstring formatLogLine(const SYSTEMTIME& localTime, const std::wstring& text);
