#include "standin_common.h"

#include <windows.h>

#include <cwchar>

namespace {

std::wstring environment(const std::wstring& name) {
  wchar_t value[32768];
  DWORD n = GetEnvironmentVariableW(name.c_str(), value, 32768);
  // On success n leaves out the terminating null. For a value that does not fit, n is the size
  // needed, so an overlong value ends up like an unset one.
  return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

}  // namespace

std::string utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

void recordInvocation() {
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::wstring target = environment(L"VIMO_STANDIN_RECORD");
  if (target.empty()) target = std::wstring(program) + L".record.txt";

  std::string text = "program=" + utf8(program) + "\ncommand=" + utf8(GetCommandLineW()) +
                     "\nfolder=" + utf8(folder) + "\n\n";
  // several stand-ins may append to one record, one write each
  HANDLE file = CreateFileW(target.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::wstring knob(const wchar_t* role, const wchar_t* name) {
  return environment(std::wstring(L"VIMO_STANDIN_") + role + L"_" + name);
}

int knobNumber(const wchar_t* role, const wchar_t* name, int fallback) {
  std::wstring text = knob(role, name);
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  long value = wcstol(text.c_str(), &end, 10);
  // The whole text has to be a number: "250" gives 250, while "250ms" stops at the "m" and gives
  // the fallback.
  return end && *end == L'\0' ? static_cast<int>(value) : fallback;
}

int standinPrologue(const wchar_t* role) {
  recordInvocation();
  int sleepMs = knobNumber(role, L"SLEEP_MS", 0);
  if (sleepMs > 0) Sleep(static_cast<DWORD>(sleepMs));
  return knobNumber(role, L"EXIT", 0);
}
