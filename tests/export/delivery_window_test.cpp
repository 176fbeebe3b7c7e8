// The progress window and the host's window around a delivery, in the stand-in host: where the
// progress window lies when the host is minimized or off the screen, a drag or the system menu
// open when the delivery ends, the keyboard focus of the host's control, and the plug-in's
// window classes refused (their unload: window_classes_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwctype>
#include <functional>
#include <ostream>
#include <thread>

#include "command_line.h"
#include "export_support.h"
#include "host.h"
#include "module_handle.h"
#include "plugin_object.h"
#include "progress_window.h"
#include "progress_window_reading.h"
#include "scratch.h"
#include "settings_dialog.h"
#include "text_encoding.h"
#include "window_classes.h"
#include "window_driver.h"

using namespace standin;

namespace {

const std::wstring kProject = L"C:\\Проекты\\Кухня.pro";
const std::wstring kBridgeStep = L"Передача в локальный мост…";
const std::wstring kCancelledLine = L"Export cancelled by user";

bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

RECT workAreaOf(HWND window) {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

bool inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::string describe(const RECT& r) {
  char text[64];
  snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", r.left, r.top, r.right, r.bottom);
  return text;
}

int count(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

DWORD guiFlags(DWORD thread) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.flags : 0;
}

HWND focusOf(DWORD thread) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

void sendMouse(DWORD flags, int dx = 0, int dy = 0) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

void typeKeys(const std::wstring& keys) {
  for (wchar_t key : keys) {
    INPUT press[2] = {};
    press[0].type = press[1].type = INPUT_KEYBOARD;
    press[0].ki.wVk = press[1].ki.wVk = static_cast<WORD>(towupper(key));
    press[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, press, sizeof(INPUT));
  }
}

// What a test does around one click.
struct Hands {
  std::function<void(Host&)> before = nullptr;  // on the host's thread, before the click
  std::function<void(Host&)> during = nullptr;  // on a thread of its own
  std::function<int(const SeenBox&, Host&)> answer = nullptr;  // boxes; default No or OK
  std::function<void(Host&)> after = nullptr;  // on the host's thread, once the command returned
  bool shift = false;
};

struct Outcome {
  std::vector<SeenBox> boxes;
  DWORD returnedAt = 0;
  bool hostEnabledAfter = false;
};

class DeliveryWindow : public testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!prepareClick(service_, root_.path(), reason)) GTEST_SKIP() << reason;
  }
  void TearDown() override { service_.clear(); }

  static ModelSpec model() {
    ModelSpec m;
    m.entries = defaultEntries();
    m.project.path = kProject;
    return m;
  }
  // The push waits that long for the bridge's answer; the service's url carries the marker.
  std::wstring slowBridge(const std::string& marker, int delayMs) {
    std::wstring url = service_.url() + L"/?window=" + fromUtf8(marker);
    writeSetting(L"service", L"url", url);
    service_.answer("{\"by_path\": {\"/api/vimo/push\": {\"status\": 204, \"delay_ms\": " +
                    std::to_string(delayMs) + "}}}");
    return url;
  }

  // One click in a host of this process.
  Outcome click(const Hands& hands) {
    Outcome out;
    returned_ = false;
    Host host(model());
    LoadedPlugin loaded;
    std::wstring error;
    EXPECT_TRUE(host.attach(createVimoPlugin(), loaded, error)) << toUtf8(error);
    host.init();
    if (hands.before) hands.before(host);
    std::thread hand;
    if (hands.during) hand = std::thread([&] { hands.during(host); });
    {
      BoxAnswerer boxes([&](const SeenBox& box) {
        return hands.answer ? hands.answer(box, host) : answerNo(box);
      });
      host.click(hands.shift);
      out.returnedAt = GetTickCount();
      returned_ = true;
      out.hostEnabledAfter = IsWindowEnabled(host.mainWindow()) != 0;
      if (hands.after) hands.after(host);
      out.boxes = boxes.seen();
    }
    if (hand.joinable()) hand.join();
    host.done();
    EXPECT_EQ(host.release(), 0u);
    return out;
  }

  LoopbackService service_;
  ScratchFolder root_{L"vimo-window"};
  std::atomic<bool> returned_{false};
};

// ---- where the progress window lies ----

enum class OwnerState { minimized, minimizedAtWindowsPlace, pastTheScreensCorner };

struct PlaceCase {
  const char* name;
  OwnerState owner;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class ProgressWindowPlace : public DeliveryWindow, public testing::WithParamInterface<PlaceCase> {};

// The user minimizes the host (or pushes it past the screen's corner) while the failed first
// upload's question is open, answers Yes and saves the settings: the retry's progress window
// must be where Cancel can be reached.
TEST_P(ProgressWindowPlace, OnTheRetryLiesInsideTheWorkArea) {
  const PlaceCase& c = GetParam();
  writeSetting(L"service", L"url", service_.url());
  writeSetting(L"service", L"api_key", L"vimo_sk_bad");
  service_.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 401, \"body\": "
                  "\"{\\\"error\\\": \\\"Неверный API-ключ\\\"}\"}}}");
  const std::string marker = uniqueMarker();
  RECT frame{}, work{}, ownerNormal{};
  bool ownerIconic = false, shown = false;
  Outcome out = click({
      .during = [&](Host& host) {
        HWND dialog = waitForWindow([] { return findOwnWindow(kSettingsDialogClass); }, 20000);
        if (!dialog) return;
        // the retry's small archive is out at once, and its answer comes late enough for the
        // window to show in the answer's wait
        service_.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 200, \"delay_ms\": "
                        "1500, \"body\": \"{\\\"editorUrl\\\": \\\"https://editor.example/p/" +
                        marker + "\\\"}\"}}}");
        pressDialogButton(dialog, IDOK);
        HWND window = waitForStep(L"Ожидание ответа VIMO…", 20000);
        if (!window) return;
        shown = IsWindowVisible(window) != 0;
        GetWindowRect(window, &frame);
        work = workAreaOf(window);
        ownerIconic = IsIconic(host.mainWindow()) != 0;
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof placement;
        GetWindowPlacement(host.mainWindow(), &placement);
        ownerNormal = placement.rcNormalPosition;
      },
      .answer = [&](const SeenBox& box, Host& host) {
        if (!box.hasYesNo) return IDOK;
        HWND owner = host.mainWindow();
        if (c.owner == OwnerState::pastTheScreensCorner) {
          RECT area = workAreaOf(owner);
          SetWindowPos(owner, nullptr, area.right - 200, area.bottom - 100, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
          ShowWindow(owner, SW_MINIMIZE);
          // Windows keeps a minimized window at (-32000,-32000); Wine lines it up as an icon
          // at the screen's bottom left
          if (c.owner == OwnerState::minimizedAtWindowsPlace) {
            SetWindowPos(owner, nullptr, -32000, -32000, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
          }
        }
        return IDYES;
      }});
  ASSERT_TRUE(shown) << "the retry's progress window never showed";
  EXPECT_TRUE(inside(frame, work)) << describe(frame) << " outside the work area " << describe(work);
  if (c.owner != OwnerState::pastTheScreensCorner) {
    EXPECT_TRUE(ownerIconic);
    // over where the host will be restored
    EXPECT_NEAR((frame.left + frame.right) / 2, (ownerNormal.left + ownerNormal.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (ownerNormal.top + ownerNormal.bottom) / 2, 1);
  }
  EXPECT_EQ(out.boxes.size(), 1u);
  EXPECT_TRUE(out.hostEnabledAfter);
  EXPECT_EQ(browserLinesWith(marker, 10000).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Owner, ProgressWindowPlace,
    testing::Values(PlaceCase{"Minimized", OwnerState::minimized},
                    PlaceCase{"MinimizedAtWindowsPlace", OwnerState::minimizedAtWindowsPlace},
                    PlaceCase{"PastTheScreensCorner", OwnerState::pastTheScreensCorner}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

// The frame's arithmetic where Wine cannot show it: a work area that does not start at the
// screen's corner (a task bar at the left or top), a second monitor left of the first, a frame
// larger than the work area.
struct FrameCase {
  const char* name;
  RECT owner, work;
  int width, height;
  RECT expected;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class ProgressFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(ProgressFrame, IsCentredAndKeptInsideTheWorkArea) {
  const FrameCase& c = GetParam();
  RECT got = progressWindowFrame(c.owner, c.work, c.width, c.height);
  EXPECT_TRUE(EqualRect(&got, &c.expected)) << describe(got) << " instead of " << describe(c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ProgressFrame,
    testing::Values(
        FrameCase{"CentredOverTheOwner", {100, 100, 900, 700}, {0, 0, 1920, 1040}, 400, 200,
                  {300, 300, 700, 500}},
        FrameCase{"OwnerPastTheRightAndBottom", {1700, 900, 2500, 1500}, {0, 0, 1920, 1040}, 400,
                  200, {1520, 840, 1920, 1040}},
        FrameCase{"TaskBarAtTheLeftAndTop", {-300, -300, 300, 300}, {60, 40, 1920, 1080}, 400, 200,
                  {60, 40, 460, 240}},
        FrameCase{"MonitorLeftOfThePrimary", {-1500, 200, -700, 800}, {-1920, 0, 0, 1040}, 400,
                  200, {-1300, 400, -900, 600}},
        FrameCase{"LargerThanTheWorkArea", {0, 0, 800, 600}, {0, 0, 640, 480}, 700, 500,
                  {0, 0, 700, 500}}),
    [](const testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

// ---- a loop of Windows' own when the delivery ends ----

enum class Loop { drag, systemMenu };

struct LoopCase {
  const char* name;
  Loop loop;
  bool sessionEnds;  // the Windows session ends during the loop, else the bridge answers
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class ModalLoopAtTheEnd : public DeliveryWindow, public testing::WithParamInterface<LoopCase> {};

TEST_P(ModalLoopAtTheEnd, EndsTheLoopAndTheCommand) {
  const LoopCase& c = GetParam();
  const std::string marker = uniqueMarker();
  const int answerDelayMs = c.sessionEnds ? 20000 : 2500;
  slowBridge(marker, answerDelayMs);
  const DWORD uiThread = GetCurrentThreadId();
  std::atomic<DWORD> loopAt{0}, sessionEndAt{0};
  std::atomic<bool> rescued{false};
  Outcome out = click({.during = [&](Host&) {
    HWND window = waitForStep(kBridgeStep, 10000);
    if (!window) return;
    if (c.loop == Loop::drag) {
      RECT frame;
      GetWindowRect(window, &frame);
      SetCursorPos(frame.left + 60, frame.top + GetSystemMetrics(SM_CYFIXEDFRAME) +
                                        GetSystemMetrics(SM_CYCAPTION) / 2);
      sendMouse(MOUSEEVENTF_LEFTDOWN);
      sendMouse(MOUSEEVENTF_MOVE, 5, 5);
    } else {
      PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    }
    const DWORD loopFlag = c.loop == Loop::drag ? GUI_INMOVESIZE : GUI_INMENUMODE;
    if (!waitUntil([&] { return (guiFlags(uiThread) & loopFlag) != 0; }, 5000)) return;
    loopAt = GetTickCount();
    if (c.sessionEnds) {
      SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 5000, nullptr);
      sessionEndAt = GetTickCount();
    }
    if (!waitUntil([&] { return returned_.load(); }, answerDelayMs + 5000)) {
      // the command is stuck in the loop: end it as the user would, so that the test ends
      rescued = true;
      PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
      PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
      PostMessageW(window, WM_LBUTTONUP, 0, 0);
    }
    if (c.loop == Loop::drag) sendMouse(MOUSEEVENTF_LEFTUP);
  }});
  ASSERT_NE(loopAt.load(), 0u) << "the loop never started";
  EXPECT_FALSE(rescued) << "the command did not see the delivery's end inside the loop";
  std::vector<std::wstring> log = logMessages();
  if (c.sessionEnds) {
    DWORD took = out.returnedAt - sessionEndAt;
    std::cout << "[ figure ] end of session during " << c.name << ": Execute returned after "
              << took << " ms\n";
    EXPECT_LT(took, 1500u);
    EXPECT_EQ(count(log, kCancelledLine), 1);
    EXPECT_TRUE(browserLinesWith(marker, 1500).empty());
  } else {
    // the answer came at most answerDelayMs after the loop started, since the push was sent
    // before the progress window showed
    DWORD took = out.returnedAt - loopAt;
    std::cout << "[ figure ] bridge answered during " << c.name << ": Execute returned "
              << took << " ms after the loop started (answer delay " << answerDelayMs << " ms)\n";
    EXPECT_LT(took, static_cast<DWORD>(answerDelayMs) + 1000u);
    EXPECT_EQ(count(log, kCancelledLine), 0) << "ending the loop cancels nothing";
    EXPECT_EQ(browserLinesWith(marker, 10000).size(), 1u);
  }
  EXPECT_TRUE(out.boxes.empty());
  EXPECT_TRUE(out.hostEnabledAfter);
  EXPECT_FALSE(findProgressWindow());
}

INSTANTIATE_TEST_SUITE_P(
    Loops, ModalLoopAtTheEnd,
    testing::Values(LoopCase{"Drag", Loop::drag, false},
                    LoopCase{"SystemMenu", Loop::systemMenu, false},
                    LoopCase{"DragWhenTheSessionEnds", Loop::drag, true}),
    [](const testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

// ---- the host's keyboard focus ----

TEST_F(DeliveryWindow, KeysTypedEarlyMissTheHostsControlWhichGetsTheFocusBack) {
  const std::string marker = uniqueMarker();
  const std::wstring url = slowBridge(marker, 1500);
  const DWORD uiThread = GetCurrentThreadId();
  HWND textBox = nullptr, focusDuring = nullptr, focusAfter = nullptr;
  bool typedBeforeTheWindow = false;
  std::wstring typed = L"?";
  Outcome out = click({
      .before = [&](Host& host) {
        // without the options form: under Wine no window is active after that form closes,
        // and the host's window would have no focus to lose
        host.application().exporterOptions().showOptionsForm = false;
        // the host's focused control: a text box of its main window
        textBox = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 20, 300,
                                  24, host.mainWindow(), nullptr, nullptr, nullptr);
        SetFocus(textBox);
      },
      .during = [&](Host& host) {
        // the exporter's dialogs disable the host too: the delivery's turn comes after its log line
        const std::wstring pushing = L"OBJ created -> pushing via native WinHTTP to " + url;
        if (!waitUntil([&] { return count(logMessages(), pushing) == 1; }, 20000)) return;
        if (!waitUntil([&] { return !IsWindowEnabled(host.mainWindow()); }, 10000)) return;
        focusDuring = focusOf(uiThread);
        typedBeforeTheWindow = findProgressWindow() == nullptr;
        typeKeys(L"abc");
      },
      .after = [&](Host&) {
        focusAfter = GetFocus();
        wchar_t text[32] = {};
        GetWindowTextW(textBox, text, 32);
        typed = text;
      }});
  ASSERT_TRUE(textBox);
  EXPECT_TRUE(typedBeforeTheWindow) << "the keys came after the progress window showed";
  EXPECT_NE(focusDuring, textBox);
  EXPECT_EQ(typed, L"") << "the keys reached the host's control";
  EXPECT_EQ(focusAfter, textBox);
  EXPECT_TRUE(out.hostEnabledAfter);
  EXPECT_EQ(browserLinesWith(marker, 10000).size(), 1u);
}

// ---- the plug-in's window classes ----

const wchar_t* const kPluginClasses[] = {kProgressWindowClass, kProgressBarClass,
                                         kSettingsDialogClass};

std::atomic<int> g_foreignWindows{0};

LRESULT CALLBACK foreignProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) ++g_foreignWindows;
  return DefWindowProcW(window, message, wParam, lParam);
}

// Another class holds the names the plug-in registers under its module: the plug-in makes no
// window of that class, and the command goes on without its window.
TEST_F(DeliveryWindow, RefusedClassesMakeNoWindowOfAnotherClass) {
  unregisterPluginClasses();
  for (const wchar_t* name : kPluginClasses) {
    WNDCLASSW foreign = {};
    foreign.lpfnWndProc = foreignProc;
    foreign.hInstance = pluginModule();
    foreign.lpszClassName = name;
    ASSERT_TRUE(RegisterClassW(&foreign)) << toUtf8(name);
  }
  g_foreignWindows = 0;
  const std::string marker = uniqueMarker();
  slowBridge(marker, 1000);
  // a push that waits long enough for its window to show, had it one
  Outcome pushed = click({});
  EXPECT_TRUE(pushed.hostEnabledAfter);
  EXPECT_EQ(browserLinesWith(marker, 10000).size(), 1u) << "the push went on without its window";
  // Shift: the settings dialog, which cannot be made and counts as cancelled
  Outcome settings = click({.shift = true});
  EXPECT_TRUE(settings.boxes.empty());
  EXPECT_TRUE(settings.hostEnabledAfter);
  EXPECT_EQ(g_foreignWindows.load(), 0);
  std::vector<std::wstring> log = logMessages();
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::wstring& line) {
    return line.rfind(L"Settings saved", 0) == 0;
  }));
  for (const wchar_t* name : kPluginClasses) UnregisterClassW(name, pluginModule());
}

}  // namespace
