// For test programs under Wine: puts the program stand-ins where the plug-in looks for
// Windows' own programs (the system folder), and registers the browser recorder. Header only,
// so that any test area can use it; the stand-in executables lie beside the test program
// (vimo_use_standins() in tests/standins/CMakeLists.txt copies them there).
#pragma once
#include <windows.h>

#include <string>

namespace standins {

inline std::wstring besideThisProgram(const std::wstring& name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path);
  return text.substr(0, text.find_last_of(L"\\/") + 1) + name;
}

inline std::wstring systemFolderPath(const std::wstring& relative) {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\" + relative;
}

inline bool sameContent(const std::wstring& a, const std::wstring& b) {
  auto read = [](const std::wstring& path, std::string& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    GetFileSizeEx(f, &size);
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    bool ok = bytes.empty() ||
              (ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
               got == bytes.size());
    CloseHandle(f);
    return ok;
  };
  std::string x, y;
  return read(a, x) && read(b, y) && x == y;
}

// Copies source over destination unless it already holds the same bytes (another test
// program of the same prefix may be running it right now). Creates missing folders.
inline bool installFile(const std::wstring& source, const std::wstring& destination) {
  if (sameContent(source, destination)) return true;
  for (size_t at = destination.find(L'\\', 3); at != std::wstring::npos;
       at = destination.find(L'\\', at + 1)) {
    CreateDirectoryW(destination.substr(0, at).c_str(), nullptr);
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (CopyFileW(source.c_str(), destination.c_str(), FALSE)) return true;
    Sleep(100);
  }
  return false;
}

// Whether this prefix's tar.exe is the stand-in: VIMO_SYSTEM_TAR=standin, which also gives the
// program a prefix of its own (tests/harness/wine-env.sh). Otherwise it is the real tar.exe.
inline bool systemTarIsStandin() {
  wchar_t value[16] = {};
  DWORD n = GetEnvironmentVariableW(L"VIMO_SYSTEM_TAR", value, 16);
  return n > 0 && n < 16 && std::wstring(value) == L"standin";
}

// tar.exe = system folder + "\tar.exe" (the real one, or the stand-in where systemTarIsStandin());
// Windows PowerShell = system folder + "\WindowsPowerShell\v1.0\powershell.exe".
// False names the file that could not be placed.
inline bool installSystemStandins(std::wstring& failed) {
  const struct {
    const wchar_t* source;
    const wchar_t* target;
  } programs[] = {
      {systemTarIsStandin() ? L"vimo-standin-tar.exe" : L"bsdtar.exe", L"tar.exe"},
      {L"vimo-standin-powershell.exe", L"WindowsPowerShell\\v1.0\\powershell.exe"},
  };
  for (const auto& p : programs) {
    if (!installFile(besideThisProgram(p.source), systemFolderPath(p.target))) {
      failed = systemFolderPath(p.target);
      return false;
    }
  }
  return true;
}

// Makes Wine's browser launcher run recorderUnixPath (browser_recorder.sh) for every address
// that ShellExecuteW opens.
inline bool registerBrowserRecorder(const std::wstring& recorderUnixPath) {
  return RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", L"Browsers", REG_SZ,
                         recorderUnixPath.c_str(),
                         static_cast<DWORD>((recorderUnixPath.size() + 1) * sizeof(wchar_t))) ==
         ERROR_SUCCESS;
}

}  // namespace standins
