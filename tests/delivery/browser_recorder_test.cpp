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
  // the launcher does not hand our environment on, so the record is the shared one beside the
  // recorder; a unique address tells our line from other programs' lines
  const std::wstring record =
      unixToWinePath(recorder.substr(0, recorder.rfind('/')) + "/browser.record.txt");
  const std::wstring address = L"http://127.0.0.1:9/editor?model=" +
                               std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(GetTickCount()) + L"&x=%D0%94";
  HINSTANCE result = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32);
  const std::string line = utf8(address) + "\n";
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    Sleep(100);
    seen = readBytes(record).find(line) != std::string::npos;
  }
  EXPECT_TRUE(seen) << "no line " << line << "in " << utf8(record);
}

}  // namespace
