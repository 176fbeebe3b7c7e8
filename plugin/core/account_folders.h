// Where the account this process runs as keeps its own VIMO files: the settings in its roaming
// application data ("%APPDATA%\VIMO"), the log in its local one ("%LOCALAPPDATA%\VIMO"). Both
// lie in the account's profile, which only that account (and administrators) may change.
// Shared by the plug-in and the installer.
#pragma once
#include <string>

// The "VIMO" folder under the account's roaming or local application data, without a trailing
// separator; empty when Windows cannot name the account's folder (no profile loaded).
std::wstring accountSettingsFolder();
std::wstring accountLogFolder();

// The account's vimo.ini and vimo.log; empty when the folder is unknown.
std::wstring accountSettingsPath();
std::wstring accountLogPath();
