// The whole click as the user meets it: pro100-standin.exe loads the built vimo.plg from a
// plug-in folder, the click exports the large kitchen through the real Save dialog (either
// family) and options form with nobody at the keyboard, the optimizer slims it, the archive
// reaches the loopback service, and the address it answers opens in the recorded browser.
#include <gtest/gtest.h>

#include <ostream>

#include "account_files.h"
#include "export_support.h"
#include "scratch.h"
#include "text_encoding.h"

using namespace standin;

namespace {

// The host's Save dialog in either family: the classic one, or the newer item dialog.
struct DialogFamily {
  const char* name;
  const wchar_t* hostArgs;
};
void PrintTo(const DialogFamily& f, std::ostream* os) { *os << f.name; }

class ClickToBrowser : public testing::TestWithParam<DialogFamily> {};

TEST_P(ClickToBrowser, KitchenGoesToTheServiceWithoutAnyHumanInput) {
  LoopbackService service;
  std::string reason;
  if (!service.connect(reason)) GTEST_SKIP() << reason;
  service.clear();
  std::wstring dist = wineView(VIMO_DIST_DIR);
  ASSERT_TRUE(fileExists(dist + L"\\vimo.plg"));
  ASSERT_TRUE(fileExists(dist + L"\\vimo-opt.exe"));

  ScratchFolder plugins(L"vimo-plugins"), exports(L"vimo-exports");
  ASSERT_TRUE(CopyFileW((dist + L"\\vimo.plg").c_str(), (plugins / L"vimo.plg").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((dist + L"\\vimo-opt.exe").c_str(), (plugins / L"vimo-opt.exe").c_str(), FALSE));
  removeAccountFiles();  // the machine file below is all the plug-in reads
  ASSERT_TRUE(writeIni(plugins / L"vimo.ini",
                       L"[plugin]\r\ncaption=Отправить в VIMO...\r\n[service]\r\nurl=" + service.url() +
                           L"\r\napi_key=vimo_sk_e2e_key\r\n[export]\r\noutput_root=" + exports.path() +
                           L"\r\nauto_confirm_options=1\r\n"));
  std::string marker = uniqueMarker();
  service.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 200, \"body\": "
                 "\"{\\\"editorUrl\\\": \\\"https://editor.example/kitchen/" + marker + "\\\"}\"}}}");

  std::wstring host = programFolder() + L"\\..\\host\\pro100-standin.exe";
  ProcessResult run = runProgram(inQuotes(host) + L" --plugins " + inQuotes(plugins.path()) +
                                     L" --project " + inQuotes(L"C:\\Проекты\\Кухня.pro") +
                                     L" --scene kitchen --click" + GetParam().hostArgs,
                                 240000);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find(toUtf8(L"GetCaption: Отправить в VIMO...")), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Execute: 0x00000000"), std::string::npos) << run.output;

  std::wstring folder = exports / L"Кухня";
  EXPECT_EQ(listFiles(folder), L"oak.bmp Кухня.mtl Кухня.obj фасад_белый.bmp");
  std::vector<ServiceRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].json.find("/api/vimo/upload"), std::string::npos);
  EXPECT_EQ(requests[0].zip.rfind("valid\n", 0), 0u) << requests[0].zip;
  EXPECT_EQ(browserLinesWith(marker, 15000),
            std::vector<std::string>{"https://editor.example/kitchen/" + marker});

  std::string log = accountLogBytes();
  for (const char* line : {"VimoPlugin created", "Execute clicked",
                           "Running local vimo-opt.exe before cloud upload...",
                           "Cloud upload HTTP status = 200"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("vimo_sk_e2e_key"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SaveDialog, ClickToBrowser,
                         testing::Values(DialogFamily{"Classic", L""},
                                         DialogFamily{"Item", L" --save-dialog item"}),
                         [](const testing::TestParamInfo<DialogFamily>& info) { return info.param.name; });

}  // namespace
