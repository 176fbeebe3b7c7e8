// Drives the windows of one Windows program from outside, the way a user would: fills fields,
// presses buttons, answers message boxes, and prints what it saw (UTF-8, one line per event).
//
//   ui_driver.exe [--timeout-ms N] [--limited] --launch "<command line>" step...
//
// --limited: the program gets the limited token of an elevated driver, as Windows starts a
// program without "Run as administrator".
//
// Steps, run in order; each waits (up to the time-out) for its window in the launched process:
//   wait:<class>                  a visible top-level window of that class
//   set:<class>:<id>=<text>       WM_SETTEXT on a control of that window
//   check:<class>:<id>=<0|1>      BM_SETCHECK on a check box
//   press:<class>:<id>            posts WM_COMMAND for the control, as a click would
//   text:<class>:<id>             prints the control's text
//   box:<button id>               the next message box: prints its title and text, presses the button
//   nobox:<ms>                    fails if a message box appears within that time
//   close:<class>                 posts WM_CLOSE
//   exit                          waits for the program to end and prints its exit code
// Exit code 0 when every step was done, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "limited_token.h"

namespace {

DWORD g_pid = 0;
DWORD g_timeoutMs = 120000;
HANDLE g_process = nullptr;
std::vector<HWND> g_answeredBoxes;

void say(const std::wstring& line) {
  std::wstring text = line + L"\n";
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
            nullptr);
}

std::wstring windowText(HWND window) {
  wchar_t buffer[4096] = {};
  GetWindowTextW(window, buffer, 4096);
  return buffer;
}

std::wstring className(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, 256);
  return buffer;
}

struct Search {
  std::wstring cls;
  bool skipAnswered;
  HWND found;
};

BOOL CALLBACK findInProcess(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != g_pid || !IsWindowVisible(window)) return TRUE;
  if (lstrcmpiW(className(window).c_str(), search->cls.c_str()) != 0) return TRUE;
  if (search->skipAnswered) {
    for (HWND done : g_answeredBoxes)
      if (done == window) return TRUE;
    // a message box has no edit field; the exporter's Save dialog has one
    if (FindWindowExW(window, nullptr, L"ComboBoxEx32", nullptr) ||
        FindWindowExW(window, nullptr, L"Edit", nullptr))
      return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND findWindowNow(const std::wstring& cls, bool skipAnswered = false) {
  Search search{cls, skipAnswered, nullptr};
  EnumWindows(findInProcess, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool processEnded() { return WaitForSingleObject(g_process, 0) == WAIT_OBJECT_0; }

HWND waitForWindow(const std::wstring& cls, DWORD timeoutMs, bool skipAnswered = false) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    if (HWND found = findWindowNow(cls, skipAnswered)) return found;
    if (processEnded()) return nullptr;
    Sleep(50);
  }
  return nullptr;
}

BOOL CALLBACK collectStatic(HWND child, LPARAM param) {
  if (lstrcmpiW(className(child).c_str(), L"Static") == 0) {
    std::wstring text = windowText(child);
    if (!text.empty()) {
      auto* all = reinterpret_cast<std::wstring*>(param);
      if (!all->empty()) *all += L" | ";
      *all += text;
    }
  }
  return TRUE;
}

std::wstring boxText(HWND box) {
  std::wstring all;
  EnumChildWindows(box, collectStatic, reinterpret_cast<LPARAM>(&all));
  for (auto& c : all)
    if (c == L'\n') c = L' ';
  return all;
}

// "<class>:<id>" -> class and control id; the rest after "=" goes to value.
bool splitTarget(const std::wstring& spec, std::wstring& cls, int& id, std::wstring& value) {
  size_t colon = spec.find(L':');
  if (colon == std::wstring::npos) return false;
  cls = spec.substr(0, colon);
  std::wstring rest = spec.substr(colon + 1);
  size_t eq = rest.find(L'=');
  value = eq == std::wstring::npos ? L"" : rest.substr(eq + 1);
  id = _wtoi(rest.substr(0, eq).c_str());
  return true;
}

bool runStep(const std::wstring& step) {
  size_t colon = step.find(L':');
  std::wstring verb = step.substr(0, colon);
  std::wstring arg = colon == std::wstring::npos ? L"" : step.substr(colon + 1);
  std::wstring cls, value;
  int id = 0;

  if (verb == L"exit") {
    if (WaitForSingleObject(g_process, g_timeoutMs) != WAIT_OBJECT_0) {
      say(L"FAIL exit: program still running");
      return false;
    }
    DWORD code = 1;
    GetExitCodeProcess(g_process, &code);
    say(L"exit code " + std::to_wstring(code));
    return true;
  }
  if (verb == L"box") {
    HWND box = waitForWindow(L"#32770", g_timeoutMs, true);
    if (!box) {
      say(L"FAIL box: no message box appeared");
      return false;
    }
    Sleep(200);  // let the box finish drawing its texts
    say(L"box \"" + windowText(box) + L"\": " + boxText(box));
    g_answeredBoxes.push_back(box);
    HWND button = GetDlgItem(box, _wtoi(arg.c_str()));
    if (!button) {
      say(L"FAIL box: no button " + arg);
      return false;
    }
    PostMessageW(button, BM_CLICK, 0, 0);
    return true;
  }
  if (verb == L"nobox") {
    HWND box = waitForWindow(L"#32770", static_cast<DWORD>(_wtoi(arg.c_str())), true);
    if (box) {
      say(L"FAIL nobox: box \"" + windowText(box) + L"\": " + boxText(box));
      return false;
    }
    return true;
  }
  if (verb == L"wait" || verb == L"close") {
    HWND window = waitForWindow(arg, g_timeoutMs);
    if (!window) {
      say(L"FAIL " + verb + L": no window of class " + arg);
      return false;
    }
    if (verb == L"close") PostMessageW(window, WM_CLOSE, 0, 0);
    return true;
  }
  if (!splitTarget(arg, cls, id, value)) {
    say(L"FAIL bad step: " + step);
    return false;
  }
  HWND window = waitForWindow(cls, g_timeoutMs);
  HWND control = window ? GetDlgItem(window, id) : nullptr;
  if (!control) {
    say(L"FAIL " + step + L": window or control not found");
    return false;
  }
  if (verb == L"set") {
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
  } else if (verb == L"check") {
    SendMessageW(control, BM_SETCHECK, value == L"1" ? BST_CHECKED : BST_UNCHECKED, 0);
  } else if (verb == L"press") {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  } else if (verb == L"text") {
    say(L"text " + arg + L": " + windowText(control));
  } else {
    say(L"FAIL unknown step: " + step);
    return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring launch;
  std::vector<std::wstring> steps;
  bool limited = false;  // the program gets the limited token, as without "Run as administrator"
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--launch" && i + 1 < argc) {
      launch = argv[++i];
    } else if (a == L"--limited") {
      limited = true;
    } else if (a == L"--timeout-ms" && i + 1 < argc) {
      g_timeoutMs = static_cast<DWORD>(_wtoi(argv[++i]));
    } else {
      steps.push_back(a);
    }
  }
  if (launch.empty()) {
    say(L"FAIL usage: ui_driver.exe [--timeout-ms N] [--limited] --launch \"<command line>\" step...");
    return 1;
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> cmd(launch.begin(), launch.end());
  cmd.push_back(0);
  HANDLE token = limited ? linkedLimitedToken() : nullptr;
  const BOOL started =
      token ? CreateProcessAsUserW(token, nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &si, &pi)
            : CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                             &pi);
  if (token) CloseHandle(token);
  if (!started) {
    say(L"FAIL cannot start: " + launch);
    return 1;
  }
  CloseHandle(pi.hThread);
  g_pid = pi.dwProcessId;
  g_process = pi.hProcess;
  bool ok = true;
  for (const auto& step : steps) {
    if (!runStep(step)) {
      ok = false;
      break;
    }
  }
  if (!ok && !processEnded()) TerminateProcess(g_process, 1);
  CloseHandle(g_process);
  return ok ? 0 : 1;
}
