// The final box of a successful install, built from its parts.
#pragma once
#include <string>

// The final box of a successful install into pluginFolder; with the note that the key will be
// asked for at the first export when the installer could not store it.
std::wstring installedText(const std::wstring& pluginFolder, bool keyLeftForFirstExport);

