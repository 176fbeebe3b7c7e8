// openInBrowser from threads in each COM state: the address reaches the browser recorder from a
// single-threaded apartment, and the thread's COM state is afterwards what it was before.
#include "browser_open.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "delivery_support.h"
#include "standin_install.h"
#include "text_encoding.h"

namespace {

struct ComState {
  HRESULT result = E_FAIL;
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  bool operator==(const ComState& o) const {
    return result == o.result && type == o.type && qualifier == o.qualifier;
  }
};

ComState comState() {
  ComState state;
  state.result = CoGetApartmentType(&state.type, &state.qualifier);
  return state;
}

struct ThreadCase {
  const char* name;
  bool initialise;
  DWORD model;
};
void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

// The shell's open, watched: the apartment of the thread it runs on.
std::atomic<int> g_openApartment{-1};
bool watchedShellOpen(const std::wstring& address) {
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  g_openApartment = CoGetApartmentType(&type, &qualifier) == S_OK ? static_cast<int>(type) : -1;
  return shellOpen(address);
}

class OpenInBrowser : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(OpenInBrowser, reachesTheBrowserFromASingleThreadedApartmentAndLeavesTheThreadsComAsItWas) {
  const std::string recorder = VIMO_BROWSER_RECORDER;
  ASSERT_TRUE(standins::registerBrowserRecorder(std::wstring(recorder.begin(), recorder.end())));
  const std::wstring record = browserRecordPath();
  const std::wstring address = L"http://127.0.0.1:9/editor?thread=" + fromUtf8(GetParam().name) +
                               L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(GetTickCount());
  ComState before, after;
  bool opened = false;
  g_openApartment = -1;
  // a thread of its own: the test's main thread has its COM state from earlier tests
  std::thread opener([&] {
    if (GetParam().initialise) CoInitializeEx(nullptr, GetParam().model);
    before = comState();
    opened = openInBrowser(address, watchedShellOpen);
    after = comState();
    if (GetParam().initialise) CoUninitialize();
  });
  opener.join();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(g_openApartment == APTTYPE_STA || g_openApartment == APTTYPE_MAINSTA)
      << "the shell's open ran in apartment type " << g_openApartment;
  EXPECT_TRUE(after == before) << "COM state " << std::hex << before.result << "/" << before.type
                               << " became " << after.result << "/" << after.type;
  const std::string line = utf8(address) + "\n";
  EXPECT_TRUE(waitForRecordedLine(record, line)) << "no line " << line << "in " << utf8(record);
}

INSTANTIATE_TEST_SUITE_P(
    Threads, OpenInBrowser,
    ::testing::Values(ThreadCase{"freshThread", false, 0},
                      ThreadCase{"apartmentThread", true, COINIT_APARTMENTTHREADED},
                      // another apartment: the wrapper's own start-up fails and must not be undone
                      ThreadCase{"multithreadedThread", true, COINIT_MULTITHREADED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A shell that does not come back in time: the wait ends at its bound, and the late thread
// finishes on what it owns.
HANDLE g_shellMayReturn = nullptr;
std::atomic<bool> g_stuckShellReturned{false};
bool stuckShellOpen(const std::wstring& address) {
  WaitForSingleObject(g_shellMayReturn, 10000);
  g_stuckShellReturned = !address.empty();
  return true;
}

TEST(OpenInBrowserBound, aShellThatDoesNotReturnInTimeCountsAsNotOpened) {
  g_shellMayReturn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_stuckShellReturned = false;
  bool opened = true;
  DWORD took = 0;
  std::thread caller([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const DWORD start = GetTickCount();
    opened = openInBrowser(L"http://127.0.0.1:9/late", stuckShellOpen, 300);
    took = GetTickCount() - start;
    CoUninitialize();
  });
  caller.join();
  EXPECT_FALSE(opened);
  EXPECT_LT(took, 2000u);
  SetEvent(g_shellMayReturn);
  for (int i = 0; i < 100 && !g_stuckShellReturned; ++i) Sleep(20);
  EXPECT_TRUE(g_stuckShellReturned) << "the late shell thread lost its address";
  CloseHandle(g_shellMayReturn);
}

}  // namespace
