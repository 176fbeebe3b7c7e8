// openInBrowser from threads in each COM state: the address reaches the browser recorder, and
// the thread's COM state is afterwards what it was before.
#include "browser_open.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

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

class OpenInBrowser : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(OpenInBrowser, reachesTheBrowserAndLeavesTheThreadsComAsItWas) {
  const std::string recorder = VIMO_BROWSER_RECORDER;
  ASSERT_TRUE(standins::registerBrowserRecorder(std::wstring(recorder.begin(), recorder.end())));
  const std::wstring record = browserRecordPath();
  const std::wstring address = L"http://127.0.0.1:9/editor?thread=" + fromUtf8(GetParam().name) +
                               L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(GetTickCount());
  ComState before, after;
  // a thread of its own: the test's main thread has its COM state from earlier tests
  std::thread opener([&] {
    if (GetParam().initialise) CoInitializeEx(nullptr, GetParam().model);
    before = comState();
    openInBrowser(address);
    after = comState();
    if (GetParam().initialise) CoUninitialize();
  });
  opener.join();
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
