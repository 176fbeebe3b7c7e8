// The installer's texts that are built from parts: the success box of an install, the box for a
// file the install could not write and the box for a plug-in this user may not remove. Each is
// one function, so that the guide's text check can print them whole (docs/assembled_texts.cpp).
#pragma once
#include <string>

// The final box of a successful install into pluginFolder; with the note that the key will be
// asked for at the first export when the installer could not store it; last, where the user's
// guide is.
std::wstring installedText(const std::wstring& pluginFolder, bool keyLeftForFirstExport);

// A file of the plug-in that the install could not write into folder. Denied access is a folder
// this user may not write in: the manifest never asks for elevation, so a host under Program Files
// needs the installer started as administrator; an installer that already runs elevated cannot
// get more rights, and the text names what else blocks the folder. Any other cause is mostly a
// running host that holds the file.
std::wstring writeErrorText(const std::wstring& fileName, const std::wstring& folder,
                            bool accessDenied, bool elevated);

// The library that the uninstall may not delete from pluginFolder for lack of rights; elevated
// as in writeErrorText.
std::wstring uninstallRefusedText(const std::wstring& pluginFolder, bool elevated);
