// The installer's texts that are built from parts: the success box of an install and the boxes
// for a folder the installer may not change.
#pragma once
#include <string>

// The final box of a successful install into pluginFolder; with the note that the key will be
// asked for at the first export when the installer could not store it.
std::wstring installedText(const std::wstring& pluginFolder, bool keyLeftForFirstExport);


// A file the installer could not write or delete in folder for lack of rights, as in
// "Не удалось записать vimo.plg: нет прав на запись в папку". The manifest never asks for
// elevation, so a host under Program Files needs the installer started as administrator;
// retry names what to repeat then ("установку", "удаление").
std::wstring administratorFolderText(const std::wstring& failure, const std::wstring& folder,
                                     const wchar_t* retry);

// The same refusal met by an installer that already runs elevated: more rights cannot help, so
// the text names what else blocks the folder. failure as in "Не удалось записать файлы в папку",
// blocked as in "запись".
std::wstring deniedWhileElevatedText(const wchar_t* failure, const std::wstring& folder,
                                     const wchar_t* blocked);

// The box for access denied to folder: deniedWhileElevatedText when the installer runs elevated,
// else administratorFolderText. Writing: at install; else at uninstall.
std::wstring accessDeniedText(bool elevated, bool writing, const std::wstring& fileName,
                              const std::wstring& folder);
