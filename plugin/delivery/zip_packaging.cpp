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
                      const std::wstring& workingFolder, DWORD timeLimitMs,
                      DeliveryControl* control) {
  std::wstring program = systemProgramPath(relativePath);
  if (program.empty()) return false;
  return runHiddenProgram(program, commandLine, workingFolder, timeLimitMs, control);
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

// the placeholder is empty: only a tool that wrote into it made an archive
bool holdsArchive(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
         (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0);
}

// how many taken names are skipped before packing gives up
constexpr DWORD kArchiveNameAttempts = 1000;

}  // namespace

std::wstring uploadArchivePath(const std::wstring& tempFolder, DWORD tickCount) {
  return tempFolder + L"vimo_upload_" + std::to_wstring(tickCount) + L".zip";
}

bool createUniqueArchive(const std::wstring& tempFolder, DWORD firstTick,
                         std::wstring& archivePath) {
  for (DWORD attempt = 0; attempt < kArchiveNameAttempts; ++attempt) {
    std::wstring candidate = uploadArchivePath(tempFolder, firstTick + attempt);
    HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      archivePath = candidate;
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool survivesAnsiCodePage(const std::wstring& text) {
  if (text.empty()) return true;
  const int length = static_cast<int>(text.size());
  // a UTF-8 ANSI code page (the "Beta: Unicode UTF-8" option) holds every valid UTF-16 text
  if (GetACP() == CP_UTF8) {
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0,
                               nullptr, nullptr) > 0;
  }
  BOOL usedDefault = FALSE;
  // without best fit, "Кухня" under 1252 becomes "?????" and says so instead of passing as "Kuhnya"
  const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), length,
                                        nullptr, 0, nullptr, &usedDefault);
  return bytes > 0 && !usedDefault;
}

std::wstring tarArchiveArgument(const std::wstring& archivePath) {
  if (survivesAnsiCodePage(archivePath)) return archivePath;
  // only the folder is shortened: the 8.3 form of the name would end in ".ZIP", and tar's -a
  // picks ZIP by the suffix ".zip" alone (with ".ZIP" it writes a tar archive)
  const size_t cut = archivePath.find_last_of(L'\\');
  if (cut == std::wstring::npos) return std::wstring();
  const std::wstring folder = archivePath.substr(0, cut + 1);
  wchar_t shortFolder[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(folder.c_str(), shortFolder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  std::wstring candidate(shortFolder, length);
  if (candidate.back() != L'\\') candidate += L'\\';
  candidate += archivePath.substr(cut + 1);
  // with 8.3 names switched off the short form is the long one again
  return survivesAnsiCodePage(candidate) ? candidate : std::wstring();
}

std::wstring tarCommandLine(const std::wstring& archivePath) {
  return L"tar.exe --options zip:hdrcharset=UTF-8 -a -c -f \"" + archivePath + L"\" *";
}

std::wstring compressArchiveCommandLine(const std::wstring& exportFolder,
                                        const std::wstring& archivePath) {
  return L"powershell.exe -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -Command "
         L"\"Compress-Archive -Path " + powerShellLiteral(wildcardLiteral(exportFolder) + L"\\*") +
         L" -DestinationPath " + powerShellLiteral(archivePath) + L" -Force\"";
}

bool packFolderToZip(const std::wstring& exportFolder, std::wstring& archivePath,
                     std::wstring& errorText, DWORD timeLimitMs, DeliveryControl* control) {
  reportDeliveryStep(control, DeliveryStep::packing);
  wchar_t tempFolder[260] = {};
  const DWORD tempLength = GetTempPathW(260, tempFolder);
  // without it the bare archive name would land in the host's current folder
  if (tempLength == 0 || tempLength >= 260) {
    errorText = kNoTempFolderText;
    return false;
  }
  // the empty placeholder claims the name; tar or Compress-Archive then writes over it
  if (!createUniqueArchive(tempFolder, GetTickCount(), archivePath)) {
    archivePath.clear();
    errorText = kPackingFailedText;
    return false;
  }

  // tar takes its arguments in the ANSI code page: a path that cannot pass leaves PowerShell
  const std::wstring tarArchive = tarArchiveArgument(archivePath);
  if (!tarArchive.empty() &&
      runSystemProgram(L"tar.exe", tarCommandLine(tarArchive), exportFolder, timeLimitMs, control) &&
      holdsArchive(archivePath)) {
    return true;
  }
  if (runSystemProgram(kWindowsPowerShell, compressArchiveCommandLine(exportFolder, archivePath),
                       exportFolder, timeLimitMs, control)) {
    // counted as packed; the upload then finds no archive to open, as with no file at all
    if (!holdsArchive(archivePath)) DeleteFileW(archivePath.c_str());
    return true;
  }
  // whatever a failed or terminated attempt wrote is not left in the temporary folder
  DeleteFileW(archivePath.c_str());
  errorText = kPackingFailedText;
  return false;
}
