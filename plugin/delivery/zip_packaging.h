// Packs an export folder into a temporary ZIP archive with Windows' own tar.exe, or with
// PowerShell's Compress-Archive when tar does not make one.
#pragma once
#include <windows.h>

#include <string>

#include "child_process.h"

inline constexpr wchar_t kPackingFailedText[] = L"Не удалось упаковать файлы модели в ZIP-архив.";
inline constexpr wchar_t kNoTempFolderText[] =
    L"Не удалось упаковать файлы модели в ZIP-архив: папка временных файлов Windows недоступна "
    L"(проверьте переменные среды TEMP и TMP).";

// The archive's path: temporary folder + "vimo_upload_" + tick count + ".zip".
std::wstring uploadArchivePath(const std::wstring& tempFolder, DWORD tickCount);

// Creates an empty file under the first of the names for firstTick, firstTick + 1, ... that no
// file holds yet (CREATE_NEW, so that two host processes never share one), and gives back its
// path. A file already there is left untouched. False when no name could be created.
bool createUniqueArchive(const std::wstring& tempFolder, DWORD firstTick,
                         std::wstring& archivePath);

// Whether text comes back unchanged through the ANSI code page, in which tar.exe takes its
// arguments.
bool survivesAnsiCodePage(const std::wstring& text);
// The form of an archive's path that tar.exe can be handed: the path itself, or else its
// folder's short 8.3 form with the file name as it is; empty when neither survives the ANSI
// code page (or the folder has no short form).
std::wstring tarArchiveArgument(const std::wstring& archivePath);

// The command lines of the two attempts, exactly as the children receive them. The tar attempt
// asks for UTF-8 entry names (with the ZIP flag that says so) instead of the OEM code page.
std::wstring tarCommandLine(const std::wstring& archivePath);
std::wstring compressArchiveCommandLine(const std::wstring& exportFolder,
                                        const std::wstring& archivePath);

// Builds the archive from everything in exportFolder (its entries at the archive's root).
// On success archivePath names the new archive, which the caller deletes (when PowerShell
// reported success without writing one, no file is left under that name). On failure
// errorText is set and no archive is left behind.
bool packFolderToZip(const std::wstring& exportFolder, std::wstring& archivePath,
                     std::wstring& errorText, DWORD timeLimitMs = kChildTimeLimitMs,
                     DeliveryControl* control = nullptr);
