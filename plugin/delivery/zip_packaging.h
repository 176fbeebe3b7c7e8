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

// The command lines of the two attempts, exactly as the children receive them.
std::wstring tarCommandLine(const std::wstring& archivePath);
std::wstring compressArchiveCommandLine(const std::wstring& exportFolder,
                                        const std::wstring& archivePath);

// Builds the archive from everything in exportFolder (its entries at the archive's root).
// On success archivePath names the new archive, which the caller deletes. On failure
// errorText is set and no archive is left behind.
bool packFolderToZip(const std::wstring& exportFolder, std::wstring& archivePath,
                     std::wstring& errorText, DWORD timeLimitMs = kChildTimeLimitMs);
