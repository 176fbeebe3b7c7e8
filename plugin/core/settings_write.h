// One value written into a settings file through the profile writer, the file and its folder
// made first when missing. Shared by the plug-in's settings dialog and the installer.
#pragma once
#include <string>

// True when the profile writer took the value. A missing file is started as UTF-16 (FF FE),
// since the profile writer would make it 8-bit ANSI text, which cannot hold a Cyrillic address.
bool writeSettingTo(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                    const std::wstring& value);
