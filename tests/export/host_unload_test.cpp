// A host that unloads the plug-in from inside a message that the plug-in's delivery loop
// dispatches: pro100-standin.exe takes its quit path (Done, the last Release, FreeLibrary) when
// WM_CLOSE reaches its disabled window during an upload whose answer is late. The process must
// not crash, and the library must go only after Execute has returned and the abandoned request
// has closed.
#include <gtest/gtest.h>

#include "account_files.h"
#include "export_support.h"
#include "scratch.h"
#include "text_encoding.h"

using namespace standin;

namespace {

TEST(HostUnload, DuringADeliveryUnloadsTheLibraryOnlyOnceTheLastRequestClosed) {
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
  // the answer comes 4 s after the archive: the abandoned request lingers until then
  const DWORD answerDelayMs = 4000;
  service.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 200, \"delay_ms\": " +
                 std::to_string(answerDelayMs) + ", \"body\": \"{}\"}}}");

  std::wstring host = programFolder() + L"\\..\\host\\pro100-standin.exe";
  ProcessResult run = runProgram(inQuotes(host) + L" --plugins " + inQuotes(plugins.path()) +
                                     L" --project " + inQuotes(L"C:\\Проекты\\Кухня.pro") +
                                     L" --click --close-in-delivery",
                                 60000);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("quit: Done 0x00000000, Release 0, FreeLibrary ok"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Execute: 0x00000000"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("quit message passed on"), std::string::npos) << run.output;
  size_t at = run.output.find("vimo.plg unloaded ");
  ASSERT_NE(at, std::string::npos) << run.output;
  unsigned long afterMs = std::strtoul(run.output.c_str() + at + 18, nullptr, 10);
  // the progress window shows 400 ms into the wait, so the request had over 2 s still to go
  EXPECT_GT(afterMs, 2000u) << "the library went while the abandoned request was still open";
  EXPECT_LT(afterMs, answerDelayMs + 5000) << "the library stayed after the request closed";
  std::cout << "[ figure ] vimo.plg unloaded " << afterMs << " ms after Execute returned\n";

  std::string log = accountLogBytes();
  EXPECT_NE(log.find("Export cancelled by user after the upload was sent"), std::string::npos) << log;
  EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
