// One click of pro100-standin.exe on the built vimo.plg with an https service address: the
// archive reaches the service over TLS and the editor address it answers opens in the browser.
#include <gtest/gtest.h>

#include "account_files.h"
#include "click_support.h"
#include "scratch.h"
#include "text_encoding.h"
#include "tls_support.h"

namespace {

// Runs the built plug-in in a child process and judges it from outside: by the request the service
// recorded, the address the browser recorder noted and the account's log. The child reads its
// settings from files, so the plug-in copy, vimo.ini and the service's scripted answer must all be
// in place before it starts. The old log is removed first as well, so that the log checks at the
// end look at this run.
TEST(HttpsClick, uploadsOverTlsAndOpensTheEditorAddress) {
  LoopbackService service;
  std::string reason;
  ASSERT_TRUE(connectTlsService(service, "localhost", reason)) << reason;
  service.clear();
  const std::wstring dist = wineView(VIMO_DIST_DIR);
  ASSERT_TRUE(standin::fileExists(dist + L"\\vimo.plg"));

  standin::ScratchFolder plugins(L"vimo-tls-plugins"), exports(L"vimo-tls-exports");
  ASSERT_TRUE(CopyFileW((dist + L"\\vimo.plg").c_str(), (plugins / L"vimo.plg").c_str(), FALSE));
  const std::wstring url = httpsUrl(service);
  removeAccountFiles();  // the machine file below is all the plug-in reads
  ASSERT_TRUE(writeIni(plugins / L"vimo.ini",
                       L"[service]\r\nurl=" + url + L"\r\napi_key=vimo_sk_tls_click\r\n"
                       L"[export]\r\noutput_root=" + exports.path() +
                           L"\r\nauto_confirm_options=1\r\n"));
  // Process id and tick count set this click apart from others in the shared browser record:
  // process 312 at tick 90500 gives "tls312x90500".
  const std::string marker = "tls" + std::to_string(GetCurrentProcessId()) + "x" +
                             std::to_string(GetTickCount());
  // The body is JSON inside a JSON string, so its quotes are escaped once for C++ and once for the
  // outer JSON.
  service.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 201, \"body\": "
                 "\"{\\\"editorUrl\\\": \\\"https://editor.example/tls/" + marker + "\\\"}\"}}}");

  const std::wstring host = standin::programFolder() + L"\\..\\host\\pro100-standin.exe";
  standin::ProcessResult run = standin::runProgram(
      inQuotes(host) + L" --plugins " + inQuotes(plugins.path()) + L" --project " +
          inQuotes(L"C:\\Проекты\\Кухня.pro") + L" --scene small --click",
      120000);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;

  std::vector<RecordedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  // The name is the project file's base name, Кухня, as percent-encoded UTF-8: К is the bytes D0
  // 9A, hence %D0%9A.
  EXPECT_EQ(r.requestLine(), "POST /api/vimo/upload?name=%D0%9A%D1%83%D1%85%D0%BD%D1%8F HTTP/1.1");
  EXPECT_EQ(r.header("Host"), "localhost:" + std::to_string(service.port()));
  EXPECT_EQ(r.header("Authorization"), "Bearer vimo_sk_tls_click");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(r.zip.rfind("valid\n", 0), 0u) << r.zip;
  EXPECT_NE(r.zip.find(toUtf8(L"Кухня.obj")), std::string::npos) << r.zip;
  // Comparing the whole list makes a second opening fail the test just as a missing one does.
  EXPECT_EQ(browserLinesWith(marker, 15000),
            std::vector<std::string>{"https://editor.example/tls/" + marker});
  std::string log = accountLogBytes();
  EXPECT_NE(log.find("Cloud upload HTTP status = 201"), std::string::npos) << log;
  EXPECT_EQ(log.find("vimo_sk_tls_click"), std::string::npos);
}

}  // namespace
