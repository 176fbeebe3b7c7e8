// The settings dialog driven through its real window from a second thread: keys and buttons
// that save or cancel, where the focus starts, what reaches vimo.ini and vimo.log, which window
// owns it and what its owner's end does to it.
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <optional>
#include <thread>

#include "account_files.h"
#include "log.h"
#include "scratch.h"
#include "settings.h"
#include "settings_dialog.h"
#include "text_encoding.h"
#include "vimo_build_config.h"
#include "win_handles.h"
#include "window_driver.h"

using namespace standin;

namespace {

// The ways in which the driver thread ends the open dialog. Quit is the one that does not go to a
// window: it posts WM_QUIT to the thread that runs the dialog.
enum class Action { EnterInKey, EnterInAddress, SaveButton, Escape, CloseBox, CancelButton, Quit };

struct DialogCase {
  const char* name;
  std::wstring callerUrl, callerKey;
  std::optional<std::wstring> typedUrl, typedKey;
  Action action;
  bool saved;
  std::wstring urlAfter, keyAfter;  // the caller's values after the call
  std::wstring fileUrlAfter;        // url in the account's vimo.ini afterwards
  std::optional<std::wstring> fileKeyAfter;  // api_key there afterwards; none: not there
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// Differs from the address each caller passes in, so a check can tell an untouched file from one
// that received the caller's value.
constexpr wchar_t kFileUrl[] = L"https://file.example";
// Passed as the fallback to readSetting, which tells an entry that is absent from one that is
// present but empty.
constexpr wchar_t kMissing[] = L"<missing>";

void resetSettingsFiles() {
  DeleteFileW(machineSettingsPath().c_str());
  removeAccountFiles();
  writeServiceSetting(L"url", kFileUrl);
}

std::string logText() { return accountLogBytes(); }

// What the driver saw of the open dialog.
struct Observed {
  bool found = false;
  bool focusInKeyField = false;
  bool ownerDisabled = false;
};

// Runs on a second thread because showSettingsDialog holds the test's thread until the dialog
// ends. It records what it sees in seen instead of checking it; the test reads that after joining
// the thread.
void drive(DWORD uiThread, HWND owner, const DialogCase& c, Observed& seen) {
  HWND dialog = waitForWindow([] { return findOwnWindow(kSettingsDialogClass); }, 20000);
  if (!dialog) return;
  seen.found = true;
  // The window can be found before the dialog has finished setting itself up, so the focus is read
  // a little later.
  Sleep(100);
  HWND url = GetDlgItem(dialog, kAddressEditId), key = GetDlgItem(dialog, kKeyEditId);
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  // GetFocus reports only on the calling thread's own input, so the focus of the dialog's thread
  // has to be asked for this way.
  GetGUIThreadInfo(uiThread, &info);
  seen.focusInKeyField = info.hwndFocus == key;
  // Must be read before the action below, since the owner is enabled again as the dialog ends.
  seen.ownerDisabled = owner && !IsWindowEnabled(owner);
  if (c.typedUrl) setControlText(url, *c.typedUrl);
  if (c.typedKey) setControlText(key, *c.typedKey);
  // Keys and the close command are posted, not sent, so they pass through the dialog's message
  // loop as real input would.
  switch (c.action) {
    case Action::EnterInKey: postKey(key, VK_RETURN); break;
    case Action::EnterInAddress: postKey(url, VK_RETURN); break;
    case Action::SaveButton: pressDialogButton(dialog, IDOK); break;
    case Action::Escape: postKey(key, VK_ESCAPE); break;
    case Action::CloseBox: PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case Action::CancelButton: pressDialogButton(dialog, IDCANCEL); break;
    // The exit code 7 lets the test recognise this very quit message once the dialog has returned.
    case Action::Quit: PostThreadMessageW(uiThread, WM_QUIT, 7, 0); break;
  }
}

// A visible window of this process, brought to the foreground because the dialog takes its owner
// from there. Windows may refuse the foreground, so the tests check it before they open the
// dialog.
class OwnerWindow {
 public:
  OwnerWindow() {
    window_ = CreateWindowExW(0, L"Static", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400,
                              300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(window_);
  }
  // If the window was already closed during a test, this call merely fails.
  ~OwnerWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Whether the owner was enabled at the moment the dialog got WM_DESTROY: a window destroyed
// while its owner is disabled hands activation to another program.
class DestroyWatch {
 public:
  explicit DestroyWatch(HWND owner) {
    owner_ = owner;
    enabledAtDestroy_ = -1;
    // The hook covers just the current thread, so the watch must be created on the thread that
    // will run the dialog. The static fields are set first, since the hook can be called as soon
    // as it is installed.
    hook_ = SetWindowsHookExW(WH_CALLWNDPROC, watch, nullptr, GetCurrentThreadId());
  }
  ~DestroyWatch() { UnhookWindowsHookEx(hook_); }
  bool hooked() const { return hook_ != nullptr; }
  // -1: the dialog was not seen going
  int ownerEnabledAtDestroy() const { return enabledAtDestroy_; }

 private:
  // Called before the window procedure gets a sent message, so the owner's state is read before
  // the dialog handles its own WM_DESTROY. The class name sorts out other windows, such as the
  // dialog's controls, which get that message too.
  static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
    auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    wchar_t name[64] = {};
    if (code == HC_ACTION && sent->message == WM_DESTROY && GetClassNameW(sent->hwnd, name, 64) &&
        lstrcmpW(name, kSettingsDialogClass) == 0) {
      enabledAtDestroy_ = IsWindowEnabled(owner_) ? 1 : 0;
    }
    // Passed on in every case, so that other hooks on the thread still see the message.
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  // Static because a hook procedure receives no pointer to an object. For the same reason only one
  // watch can be in use at a time.
  static inline HWND owner_ = nullptr;
  static inline int enabledAtDestroy_ = -1;
  HHOOK hook_ = nullptr;
};

class SettingsDialog : public testing::TestWithParam<DialogCase> {};

TEST_P(SettingsDialog, SavesOrLeavesEverythingAsItWas) {
  const DialogCase& c = GetParam();
  resetSettingsFiles();
  OwnerWindow owner;
  Observed seen;
  std::wstring url = c.callerUrl, key = c.callerKey;
  // This and the hook check come before the thread starts: a failed ASSERT returns at once, and
  // destroying a thread that was not joined would end the program.
  ASSERT_EQ(GetForegroundWindow(), owner.get());
  DestroyWatch destroyWatch(owner.get());
  ASSERT_TRUE(destroyWatch.hooked());
  // std::thread copies its arguments, so the row and the result go in by reference wrapper. Both
  // outlive the thread, which is joined below.
  std::thread driver(drive, GetCurrentThreadId(), owner.get(), std::cref(c), std::ref(seen));
  bool saved = showSettingsDialog(url, key);
  driver.join();

  ASSERT_TRUE(seen.found);
  EXPECT_TRUE(seen.focusInKeyField);
  EXPECT_EQ(saved, c.saved);
  EXPECT_EQ(url, c.urlAfter);
  EXPECT_EQ(key, c.keyAfter);
  EXPECT_EQ(readSetting(L"service", L"url", kMissing), c.fileUrlAfter);
  // A row without a key expects the fallback itself, which means that api_key was not written.
  EXPECT_EQ(readSetting(L"service", L"api_key", kMissing), c.fileKeyAfter.value_or(kMissing));
  EXPECT_EQ(findOwnWindow(kSettingsDialogClass), nullptr) << "the dialog outlived its call";
  // the foreground window owns the dialog: disabled while it is open, enabled again after
  EXPECT_TRUE(seen.ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(owner.get()));
  EXPECT_EQ(destroyWatch.ownerEnabledAtDestroy(), 1) << "the owner must be enabled before the dialog goes";

  std::string log = logText();
  if (c.saved) {
    // The line break is part of the search text, so the log line must end right after the address,
    // with no key behind it. The log is read as bytes, hence the conversion to UTF-8.
    std::string line = toUtf8(L"] Settings saved via dialog: url=" + c.urlAfter + L"\r\n");
    EXPECT_NE(log.find(line), std::string::npos) << log;
  } else {
    EXPECT_EQ(log.find("Settings saved"), std::string::npos) << log;
  }
  // An empty string is found in every text, so a row with an empty key would fail here without
  // this condition.
  if (!c.keyAfter.empty()) {
    EXPECT_EQ(log.find(toUtf8(c.keyAfter)), std::string::npos) << "the key reached the log";
  }
  if (c.action == Action::Quit) {
    MSG quit;
    // Taking the message out also keeps it from ending the message loop of the next test.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was swallowed";
    EXPECT_EQ(quit.wParam, 7u);
  }
}

// In the first row the blanks around the address and its final slash go, and the key is trimmed
// likewise: "\tvimo_sk_secret123/ " becomes "vimo_sk_secret123". In the rows that end unsaved, the
// typed values reach neither the caller nor the file, so the address there stays kFileUrl and
// api_key stays absent.
INSTANTIATE_TEST_SUITE_P(
    Dialog, SettingsDialog,
    testing::Values(
        DialogCase{"EnterInKeyFieldSavesNormalised", L"http://localhost:8765", L"",
                   L" https://cloud.example.com/ ", L"\tvimo_sk_secret123/ ", Action::EnterInKey, true,
                   L"https://cloud.example.com", L"vimo_sk_secret123", L"https://cloud.example.com",
                   L"vimo_sk_secret123"},
        DialogCase{"EnterInAddressFieldSaves", L"http://localhost:8765", L"vimo_sk_kept",
                   L"http://127.0.0.1:9000//", std::nullopt, Action::EnterInAddress, true,
                   L"http://127.0.0.1:9000", L"vimo_sk_kept", L"http://127.0.0.1:9000", L"vimo_sk_kept"},
        DialogCase{"SaveButtonWithCyrillicAddress", L"", L"", L"https://облако.пример.рф/",
                   L"vimo_sk_ключ", Action::SaveButton, true, L"https://облако.пример.рф",
                   L"vimo_sk_ключ", L"https://облако.пример.рф", L"vimo_sk_ключ"},
        // an address of blanks is not written; the key is, also when it is empty
        DialogCase{"EmptyAddressKeepsTheOldOne", L"https://caller.example", L"vimo_sk_old", L" \t ",
                   L"", Action::SaveButton, true, L"https://caller.example", L"", kFileUrl, L""},
        DialogCase{"EscapeCancels", L"https://caller.example", L"vimo_sk_old", L"https://new.example",
                   L"vimo_sk_new", Action::Escape, false, L"https://caller.example", L"vimo_sk_old",
                   kFileUrl, std::nullopt},
        DialogCase{"CloseBoxCancels", L"https://caller.example", L"vimo_sk_old", L"https://new.example",
                   L"vimo_sk_new", Action::CloseBox, false, L"https://caller.example", L"vimo_sk_old",
                   kFileUrl, std::nullopt},
        DialogCase{"CancelButtonCancels", L"https://caller.example", L"", L"https://new.example",
                   L"vimo_sk_new", Action::CancelButton, false, L"https://caller.example", L"",
                   kFileUrl, std::nullopt},
        // a quit message ends the dialog unsaved and is handed on to the host's own loop
        DialogCase{"QuitMessageEndsUnsaved", L"https://caller.example", L"", L"https://new.example",
                   L"vimo_sk_new", Action::Quit, false, L"https://caller.example", L"", kFileUrl,
                   std::nullopt}),
    [](const testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

// Another program's window in the foreground: Windows' own text editor, started for the test.
class ForeignForegroundWindow {
 public:
  ForeignForegroundWindow() {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    // CreateProcessW may write to its command line, so this has to be an array and not a pointer
    // to a literal.
    wchar_t commandLine[] = L"notepad.exe";
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
      return;
    // The process handle is kept for the destructor, which needs it to end the program; the thread
    // handle has no further use.
    process_.reset(started.hProcess);
    CloseHandle(started.hThread);
    processId_ = started.dwProcessId;
    window_ = waitForWindow([this] { return topLevelWindowOf(processId_); }, 20000);
    if (!window_) return;
    SetForegroundWindow(window_);
    // The change of foreground may take effect later than the call, so this waits for it. The
    // result is dropped because the test checks the foreground window itself.
    waitForWindow([this] { return GetForegroundWindow() == window_ ? window_ : nullptr; }, 5000);
  }
  ~ForeignForegroundWindow() {
    if (!process_.valid()) return;
    TerminateProcess(process_.get(), 0);
    // TerminateProcess returns before the process is gone; the wait gives its window time to
    // disappear before the next test looks at the foreground.
    WaitForSingleObject(process_.get(), 5000);
  }
  HWND window() const { return window_; }

 private:
  // Returns the first visible window without an owner that belongs to the process, or null. The
  // callback returns FALSE to stop at the first match, and the answer travels back through the
  // Search object.
  static HWND topLevelWindowOf(DWORD processId) {
    struct Search {
      DWORD processId;
      HWND found = nullptr;
    } search{processId};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          if (process != s->processId || !IsWindowVisible(window) || GetWindow(window, GW_OWNER))
            return TRUE;
          s->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  UniqueHandle process_;
  DWORD processId_ = 0;
  HWND window_ = nullptr;
};

// The counterpart to the tests with OwnerWindow: with another process in the foreground, the
// dialog must open without an owner and leave that window enabled.
TEST(SettingsDialogOwner, AnotherProgramsWindowIsNeitherOwnerNorDisabled) {
  resetSettingsFiles();
  ForeignForegroundWindow other;
  ASSERT_NE(other.window(), nullptr) << "no window of another program";
  ASSERT_EQ(GetForegroundWindow(), other.window());
  struct {
    bool found = false;
    HWND owner = nullptr;
    bool otherEnabled = false;
  } seen;
  std::thread driver([&] {
    HWND dialog = waitForWindow([] { return findOwnWindow(kSettingsDialogClass); }, 20000);
    if (!dialog) return;
    seen.found = true;
    Sleep(100);
    // Asked while the dialog is open, because the window handle is no longer valid after the
    // button ends it.
    seen.owner = GetWindow(dialog, GW_OWNER);
    seen.otherEnabled = IsWindowEnabled(other.window()) != FALSE;
    pressDialogButton(dialog, IDCANCEL);
  });
  std::wstring url = L"https://a.example", key = L"vimo_sk_x";
  EXPECT_FALSE(showSettingsDialog(url, key));
  driver.join();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.owner, nullptr);
  EXPECT_TRUE(seen.otherEnabled);
  EXPECT_TRUE(IsWindowEnabled(other.window()));
}

// The host may close its window, and the dialog with it, while the dialog is open.
TEST(SettingsDialogOwner, OwnersEndEndsTheDialog) {
  resetSettingsFiles();
  OwnerWindow owner;
  ASSERT_EQ(GetForegroundWindow(), owner.get());
  DWORD uiThread = GetCurrentThreadId();
  // Atomic because the driver reads it while the test's thread may be writing it; found and
  // rescued are read only after the join.
  std::atomic<bool> returned{false};
  bool found = false, rescued = false;
  std::thread driver([&] {
    HWND dialog = waitForWindow([] { return findOwnWindow(kSettingsDialogClass); }, 20000);
    if (!dialog) return;
    found = true;
    Sleep(100);
    // The default handling of WM_CLOSE destroys the owner, and Windows destroys owned windows
    // along with it. A disabled window still receives posted messages.
    PostMessageW(owner.get(), WM_CLOSE, 0, 0);
    // Used here as a wait with a time limit: the dialog handle merely serves as a non-null value
    // once the call has returned.
    waitForWindow([&] { return returned ? dialog : nullptr; }, 3000);
    if (!returned) {
      // a loop left waiting for a window that is gone: a quit message gets the test out
      rescued = true;
      PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
    }
  });
  std::wstring url = L"https://a.example", key = L"vimo_sk_x";
  bool saved = showSettingsDialog(url, key);
  // Set before the join, since the driver is waiting for it and would otherwise take the call for
  // stuck.
  returned = true;
  driver.join();
  MSG quit;
  // Removes a quit message that may be left over, so that later tests on this thread do not
  // receive it.
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  ASSERT_TRUE(found);
  EXPECT_FALSE(IsWindow(owner.get())) << "the owner's end was to take the dialog with it";
  EXPECT_FALSE(rescued) << "the dialog's loop went on after its window was gone";
  EXPECT_FALSE(saved);
  EXPECT_EQ(url, L"https://a.example");
  EXPECT_EQ(key, L"vimo_sk_x");
}

TEST(SettingsDialogWindow, ControlsAsLaidOut) {
  resetSettingsFiles();
  struct Layout {
    std::wstring title, addressLabel, keyLabel, url, key, save, cancel;
    LONG width = 0, height = 0;
    LONG hintHeight = 0, hintTextHeight = 0, buttonsTop = 0, hintBottom = 0;
    bool topmost = false, keyHidden = false, saveIsDefault = false;
  } seen;
  std::thread driver([&] {
    HWND dialog = waitForWindow([] { return findOwnWindow(kSettingsDialogClass); }, 20000);
    if (!dialog) return;
    Sleep(100);
    seen.title = windowText(dialog);
    RECT r;
    GetWindowRect(dialog, &r);
    seen.width = r.right - r.left;
    seen.height = r.bottom - r.top;
    seen.topmost = (GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    HWND child = nullptr;
    std::vector<std::wstring> statics;
    while ((child = FindWindowExW(dialog, child, L"Static", nullptr)) != nullptr) statics.push_back(windowText(child));
    if (statics.size() == 4) {
      seen.addressLabel = statics[1];
      seen.keyLabel = statics[2];
      // the hint as its label lays it out, with the label's font, wrapped at its width
      HWND hint = FindWindowExW(dialog, nullptr, L"Static", nullptr);
      for (int k = 0; k < 3; ++k) hint = FindWindowExW(dialog, hint, L"Static", nullptr);
      RECT box;
      GetClientRect(hint, &box);
      seen.hintHeight = box.bottom;
      HDC dc = GetDC(hint);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hint, WM_GETFONT, 0, 0)));
      RECT needed{0, 0, box.right, 0};
      DrawTextW(dc, statics[3].c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK);
      seen.hintTextHeight = needed.bottom;
      SelectObject(dc, old);
      ReleaseDC(hint, dc);
      RECT hintOnScreen, save;
      GetWindowRect(hint, &hintOnScreen);
      GetWindowRect(GetDlgItem(dialog, IDOK), &save);
      seen.hintBottom = hintOnScreen.bottom;
      seen.buttonsTop = save.top;
    }
    seen.url = windowText(GetDlgItem(dialog, kAddressEditId));
    seen.key = windowText(GetDlgItem(dialog, kKeyEditId));
    seen.keyHidden = (GetWindowLongW(GetDlgItem(dialog, kKeyEditId), GWL_STYLE) & ES_PASSWORD) != 0;
    seen.save = windowText(GetDlgItem(dialog, IDOK));
    seen.cancel = windowText(GetDlgItem(dialog, IDCANCEL));
    seen.saveIsDefault = (GetWindowLongW(GetDlgItem(dialog, IDOK), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
    pressDialogButton(dialog, IDCANCEL);
  });
  std::wstring url = L"https://a.example", key = L"vimo_sk_x";
  EXPECT_FALSE(showSettingsDialog(url, key));
  driver.join();
  EXPECT_EQ(seen.title, L"VIMO — Настройки подключения");
  EXPECT_EQ(seen.width, 496);
  EXPECT_EQ(seen.height, 302);
  // the hint is longer than one line in any font that may draw it: it must show whole
  EXPECT_GT(seen.hintTextHeight, 0);
  EXPECT_LE(seen.hintTextHeight, seen.hintHeight) << "the hint is cut off";
  EXPECT_LE(seen.hintBottom, seen.buttonsTop) << "the buttons cover the hint";
  EXPECT_TRUE(seen.topmost);
  EXPECT_EQ(seen.addressLabel, std::wstring(L"Адрес сервера VIMO (например ") + VIMO_SERVICE_PUBLIC_URL + L"):");
  EXPECT_EQ(seen.keyLabel, std::wstring(L"API-ключ из Личного кабинета (") + VIMO_API_KEY_PREFIX + L"...):");
  EXPECT_EQ(seen.url, L"https://a.example");
  EXPECT_EQ(seen.key, L"vimo_sk_x");
  EXPECT_TRUE(seen.keyHidden);
  EXPECT_EQ(seen.save, L"Сохранить");
  EXPECT_EQ(seen.cancel, L"Отмена");
  EXPECT_TRUE(seen.saveIsDefault);
}

// A text as typed and the form that normaliseSettingText must give it.
struct TrimCase {
  std::wstring in, out;
};

class SettingText : public testing::TestWithParam<TrimCase> {};

TEST_P(SettingText, IsNormalised) { EXPECT_EQ(normaliseSettingText(GetParam().in), GetParam().out); }

// Spaces and tabs go at both ends, slashes only at the end, so "/leading" stays. At the end the
// two are removed in any mixture: "key/ \t/" loses a slash, a tab, a space and another slash and
// leaves "key". Line breaks are not trimmed, and a text of slashes alone becomes empty.
INSTANTIATE_TEST_SUITE_P(
    Trim, SettingText,
    testing::Values(TrimCase{L"", L""}, TrimCase{L" \t \t", L""}, TrimCase{L"///", L""},
                    TrimCase{L" \thttps://x.example/ ", L"https://x.example"},
                    TrimCase{L"http://h:1/path//", L"http://h:1/path"},
                    TrimCase{L"/leading", L"/leading"}, TrimCase{L"a b", L"a b"},
                    TrimCase{L"key/ \t/", L"key"}, TrimCase{L"ключ", L"ключ"},
                    TrimCase{L"\nkey\n", L"\nkey\n"}));

}  // namespace
