/*
 * Starts the installer as a separate process and works its windows through Win32 messages. The
 * constructor launches it and polls for the main window, whose handle the other methods then use
 * to reach controls and to recognise dialogs by their owner. A usual round is a posted click, a
 * poll until a box appears, then an answer that waits for the box to go and for the installer's
 * thread to take messages again. Ending the object ends a process that is still running.
 */
#include "installer_driver.h"

#include <vector>

#include "limited_token.h"

namespace {

constexpr int kMessageTextId = 0xFFFF;  // the static text of a message box

// The buffer starts as zeros, so a failed call gives an empty name, which matches no class
// searched for here.
std::wstring classOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

struct WindowSearch {
  DWORD processId;
  const wchar_t* className;
  HWND owner;  // null: any
  HWND found;
};

// Called by EnumWindows for each top-level window: TRUE moves on to the next one, FALSE ends the
// search with the window in found. A window that is still hidden is passed over, so callers that
// poll see it only once it is shown.
BOOL CALLBACK matchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->processId || !IsWindowVisible(window)) return TRUE;
  if (classOf(window) != search->className) return TRUE;
  if (search->owner && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
  search->found = window;
  return FALSE;
}

HWND findWindow(DWORD processId, const wchar_t* className, HWND owner) {
  WindowSearch search{processId, className, owner, nullptr};
  EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

bool SeenBox::hasButton(int id) const { return GetDlgItem(window, id) != nullptr; }

InstallerDriver::InstallerDriver(const std::wstring& exePath, Elevation elevation) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // The quotes keep a path with spaces together as one argument. The string must be a writable,
  // non-const one, because CreateProcessW may change the command line buffer in place.
  std::wstring commandLine = L"\"" + exePath + L"\"";
  // An invalid handle here selects plain CreateProcessW below, which starts the program with the
  // test's own token; that happens for Elevation::elevated and also when no limited token could be
  // had.
  const UniqueHandle limited = elevation == Elevation::limited ? UniqueHandle(linkedLimitedToken()) : UniqueHandle();
  const BOOL started =
      limited.valid()
          ? CreateProcessAsUserW(limited.get(), exePath.c_str(), commandLine.data(), nullptr,
                                 nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)
          : CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                           nullptr, nullptr, &startup, &info);
  if (!started) return;
  CloseHandle(info.hThread);
  process_.reset(info.hProcess);
  processId_ = info.dwProcessId;
  // At most 400 rounds of 50 ms, about 20 seconds. Waiting on the process instead of sleeping ends
  // the loop at once when the program exits without showing its window.
  for (int i = 0; i < 400 && !main_; ++i) {
    main_ = findWindow(processId_, L"VIMOInstallerWindow", nullptr);
    if (!main_) {
      if (WaitForSingleObject(process_.get(), 50) == WAIT_OBJECT_0) return;
    }
  }
}

InstallerDriver::~InstallerDriver() {
  if (process_.valid() && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    // a box left open by a failed test: answer nothing, just end the program
    TerminateProcess(process_.get(), 1);
    // TerminateProcess only starts the ending, so wait for the process to be really gone before
    // the next test runs.
    WaitForSingleObject(process_.get(), 5000);
  }
}

std::wstring InstallerDriver::text(HWND window) const {
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 5000, &length);
  // WM_GETTEXTLENGTH leaves out the terminator while the size given to WM_GETTEXT includes it,
  // hence the extra element. The zeros make the result an empty string when nothing is copied.
  std::vector<wchar_t> buffer(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                      SMTO_NORMAL, 5000, &copied);
  return std::wstring(buffer.data());
}

void InstallerDriver::setText(int id, const std::wstring& text) const {
  SendMessageW(control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void InstallerDriver::click(int id) const { PostMessageW(control(id), BM_CLICK, 0, 0); }

std::optional<SeenBox> InstallerDriver::currentBox() const {
  // #32770 is the system's window class for dialogs, message boxes included. With main_ null the
  // owner test is skipped, so a dialog of the process with another owner would match too.
  HWND window = findWindow(processId_, L"#32770", main_);
  if (!window) return std::nullopt;
  SeenBox box;
  box.window = window;
  box.title = text(window);
  if (HWND message = GetDlgItem(window, kMessageTextId)) box.text = text(message);
  return box;
}

std::optional<SeenBox> InstallerDriver::waitForBox(DWORD timeoutMs) const {
  // Looks before it sleeps, so a timeout of 0 still checks once. Only the sleeps are counted: 100
  // gives six looks, at 0, 20, 40, 60, 80 and 100.
  for (DWORD waited = 0; waited <= timeoutMs; waited += 20) {
    if (std::optional<SeenBox> box = currentBox()) return box;
    Sleep(20);
  }
  return std::nullopt;
}

void InstallerDriver::answer(const SeenBox& box, int buttonId) const {
  PostMessageW(GetDlgItem(box.window, buttonId), BM_CLICK, 0, 0);
  // Waits up to 5 seconds for the box to be destroyed; settling earlier could be answered by the
  // message loop of the box itself.
  for (int i = 0; i < 500 && IsWindow(box.window); ++i) Sleep(10);
  settle();
}

void InstallerDriver::settle() const {
  // a message sent across threads is taken only where the thread waits for messages again:
  // in its main loop or in the next modal box, never in the middle of the file work
  DWORD_PTR ignored = 0;
  // WM_NULL has no effect on the window; only the moment it is answered matters. After 10 seconds
  // the call returns anyway, and the caller is not told.
  SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
}

DWORD InstallerDriver::close() {
  if (!process_.valid()) return STILL_ACTIVE;
  PostMessageW(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
  WaitForSingleObject(process_.get(), 10000);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}
