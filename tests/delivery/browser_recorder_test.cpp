// The browser stand-in that the export command's tests rely on: Wine's browser launcher runs
// the recorder for an address opened with ShellExecuteW.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "delivery_support.h"
#include "standin_install.h"

namespace {

TEST(BrowserRecorder, receivesTheAddressThatIsOpened) {
  const std::string recorder = VIMO_BROWSER_RECORDER;
  ASSERT_TRUE(standins::registerBrowserRecorder(std::wstring(recorder.begin(), recorder.end())));
  // the record is shared by the prefix: a unique address tells our line from other programs'
  const std::wstring record = browserRecordPath();
  const std::wstring address = L"http://127.0.0.1:9/editor?model=" +
                               std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(GetTickCount()) + L"&x=%D0%94";
  HINSTANCE result = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32);
  const std::string line = utf8(address) + "\n";
  EXPECT_TRUE(waitForRecordedLine(record, line)) << "no line " << line << "in " << utf8(record);
}

}  // namespace
