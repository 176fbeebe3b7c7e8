#include "zip_packaging.h"

#include "delivery_control.h"

namespace {

// Inside a single-quoted PowerShell string only a single quote is special, and PowerShell
// counts the typographic ones (U+2018..U+201B) as single quotes too; doubling each keeps the
// path literal.
std::wstring powerShellLiteral(const std::wstring& text) {
  std::wstring quoted = L"'";
  for (wchar_t c : text) {
    quoted += c;
    if (c == L'\'' || (c >= 0x2018 && c <= 0x201B)) quoted += c;
  }
  quoted += L"'";
  return quoted;
}

// Both programs come from the system folder, never through a search order that includes the
// host's current folder (a tar.exe planted beside a downloaded project must not run).
bool runSystemProgram(const wchar_t* relativePath, const std::wstring& commandLine,
                      const std::wstring& workingFolder, DWORD timeLimitMs) {
  std::wstring program = systemProgramPath(relativePath);
  if (program.empty()) return false;
  return runHiddenProgram(program, commandLine, workingFolder, timeLimitMs);
}

// -Path takes wildcards: a backtick makes each of PowerShell's wildcard characters in the folder
// literal, so that "Кухня [v2]" means that folder and not "Кухня v" or "Кухня 2".
std::wstring wildcardLiteral(const std::wstring& path) {
  std::wstring escaped;
  for (wchar_t c : path) {
    if (c == L'[' || c == L']' || c == L'*' || c == L'?') escaped += L'`';
    escaped += c;
  }
  return escaped;
}

bool fileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::wstring uploadArchivePath(const std::wstring& tempFolder, DWORD tickCount) {
  return tempFolder + L"vimo_upload_" + std::to_wstring(tickCount) + L".zip";
}

std::wstring tarCommandLine(const std::wstring& archivePath) {
  return L"tar.exe -a -c -f \"" + archivePath + L"\" *";
}

std::wstring compressArchiveCommandLine(const std::wstring& exportFolder,
                                        const std::wstring& archivePath) {
  return L"powershell.exe -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -Command "
         L"\"Compress-Archive -Path " + powerShellLiteral(wildcardLiteral(exportFolder) + L"\\*") +
         L" -DestinationPath " + powerShellLiteral(archivePath) + L" -Force\"";
}

bool packFolderToZip(const std::wstring& exportFolder, std::wstring& archivePath,
                     std::wstring& errorText, DWORD timeLimitMs) {
  reportDeliveryStep(DeliveryStep::packing);
  wchar_t tempFolder[260] = {};
  const DWORD tempLength = GetTempPathW(260, tempFolder);
  // without it the bare archive name would land in the host's current folder
  if (tempLength == 0 || tempLength >= 260) {
    errorText = kNoTempFolderText;
    return false;
  }
  archivePath = uploadArchivePath(tempFolder, GetTickCount());
  // a file left over under this name must not be mixed into the new archive
  DeleteFileW(archivePath.c_str());

  if (runSystemProgram(L"tar.exe", tarCommandLine(archivePath), exportFolder, timeLimitMs) &&
      fileExists(archivePath)) {
    return true;
  }
  if (runSystemProgram(kWindowsPowerShell, compressArchiveCommandLine(exportFolder, archivePath),
                       exportFolder, timeLimitMs)) {
    return true;
  }
  // whatever a failed or terminated attempt wrote is not left in the temporary folder
  DeleteFileW(archivePath.c_str());
  errorText = kPackingFailedText;
  return false;
}
