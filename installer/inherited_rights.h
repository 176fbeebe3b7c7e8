// Earlier versions gave the installing user Modify rights on vimo.ini and vimo.log in the
// plug-in folder. An update takes them back: the files keep only what the folder hands down.
#pragma once
#include <string>

// Replaces the file's own access entries by none and lets the folder's inheritable entries
// apply again; true on success (false also for a missing file).
bool resetToInheritedRights(const std::wstring& path);
