// A host that unloads the plug-in from inside a message that the plug-in's delivery loop
// dispatches: pro100-standin.exe takes its quit path (Done, the last Release, FreeLibrary) when
// WM_CLOSE reaches its disabled window during an upload whose answer is late. The abandoned
// request reports its closing afterwards, and the status callback is held in the plug-in's code
// after that last report (the test hook VIMO_TEST_CLOSING_DELAY_MS), as a worker thread that loses
// the processor there would be. The process must not crash: the delivery pinned the library.
#include <gtest/gtest.h>

#include "account_files.h"
#include "async_request.h"
#include "export_support.h"
#include "scratch.h"
#include "text_encoding.h"

using namespace standin;

namespace {

TEST(HostUnload, InsideADeliveryLeavesThePinnedLibraryWithItsLateCallbacks) {
  LoopbackService service;
  std::string reason;
  if (!service.connect(reason)) GTEST_SKIP() << reason;
  service.clear();
  std::wstring dist = wineView(VIMO_DIST_DIR);
  ScratchFolder plugins(L"vimo-unload-plugins"), exports(L"vimo-unload-exports");
  ASSERT_TRUE(CopyFileW((dist + L"\\vimo.plg").c_str(), (plugins / L"vimo.plg").c_str(), FALSE));
  removeAccountFiles();  // the machine file below is all the plug-in reads
  ASSERT_TRUE(writeIni(plugins / L"vimo.ini",
                       L"[service]\r\nurl=" + service.url() + L"\r\napi_key=vimo_sk_unload\r\n"
                       L"[export]\r\noutput_root=" + exports.path() + L"\r\n"));
  // the answer comes 2 s after the archive, so the abandoned request closes after the unload
  service.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 200, \"delay_ms\": 2000, "
                 "\"body\": \"{}\"}}}");
  // longer than any margin a delay could bet on; the host inherits it
  SetEnvironmentVariableW(kClosingDelayVariable, L"300");

  std::wstring host = programFolder() + L"\\..\\host\\pro100-standin.exe";
  ProcessResult run = runProgram(inQuotes(host) + L" --plugins " + inQuotes(plugins.path()) +
                                     L" --project " + inQuotes(L"C:\\Проекты\\Кухня.pro") +
                                     L" --click --close-in-delivery",
                                 60000);
  SetEnvironmentVariableW(kClosingDelayVariable, nullptr);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("quit: Done 0x00000000, Release 0, FreeLibrary ok"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Execute: 0x00000000"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("quit message passed on"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("vimo.plg still loaded"), std::string::npos)
      << "a delivery that started anything asynchronous keeps the library for good\n" << run.output;

  std::string log = accountLogBytes();
  EXPECT_NE(log.find("Export cancelled by user after the upload was sent"), std::string::npos) << log;
  EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
