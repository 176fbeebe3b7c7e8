// The host keeps answering while the plug-in delivers: pro100-standin.exe loads the built
// vimo.plg and, with --probe, sends WM_NULL to its main window every 50 ms from a thread of
// its own during the click, printing the longest wait for an answer.
#include <gtest/gtest.h>

#include <ostream>

#include "account_files.h"
#include "export_support.h"
#include "scratch.h"

using namespace standin;

namespace {

struct SlowCase {
  const char* name;
  const wchar_t* scene;
  // True writes an API key into vimo.ini, and the case's answer is then set for the upload path;
  // false leaves the key empty, with the answer set for the push path.
  bool cloud;
  std::string answer;            // what the service is told
  unsigned long long extraBytes;  // a file this large travels along
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SlowCase.
void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

class HostAnswers : public testing::TestWithParam<SlowCase> {};

TEST_P(HostAnswers, WithinASecondThroughoutTheDelivery) {
  const SlowCase& c = GetParam();
  LoopbackService service;
  std::string reason;
  if (!service.connect(reason)) GTEST_SKIP() << reason;
  // The closing check expects exactly one request, so earlier records must be gone before the host
  // starts.
  service.clear();
  std::wstring dist = wineView(VIMO_DIST_DIR);
  ScratchFolder plugins(L"vimo-plugins"), exports(L"vimo-exports");
  ASSERT_TRUE(CopyFileW((dist + L"\\vimo.plg").c_str(), (plugins / L"vimo.plg").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((dist + L"\\vimo-opt.exe").c_str(), (plugins / L"vimo-opt.exe").c_str(), FALSE));
  removeAccountFiles();  // the machine file below is all the plug-in reads
  ASSERT_TRUE(writeIni(plugins / L"vimo.ini",
                       L"[service]\r\nurl=" + service.url() + L"\r\napi_key=" +
                           (c.cloud ? L"vimo_sk_probe" : L"") + L"\r\n[export]\r\noutput_root=" +
                           exports.path() + L"\r\nauto_confirm_options=1\r\n"));
  if (c.extraBytes) {
    std::wstring folder = exports / L"Кухня";
    // CreateDirectoryW makes one level at a time, so the parent comes first. A failure here
    // surfaces when blob.bin cannot be created.
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\большое").c_str(), nullptr);
    ASSERT_TRUE(writeIncompressible(folder + L"\\большое\\blob.bin", c.extraBytes));
  }
  service.answer(c.answer);

  std::wstring host = programFolder() + L"\\..\\host\\pro100-standin.exe";
  ProcessResult run = runProgram(inQuotes(host) + L" --plugins " + inQuotes(plugins.path()) +
                                     L" --project " + inQuotes(L"C:\\Проекты\\Кухня.pro") +
                                     L" --scene " + c.scene + L" --click --probe",
                                 240000);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  size_t at = run.output.find("longest unanswered wait: ");
  // Must stop the test: npos + 25 would wrap round to 24 and a number would be read from unrelated
  // output.
  ASSERT_NE(at, std::string::npos) << run.output;
  // 25 is the length of the searched text, trailing space included; strtoul stops at the first
  // non-digit, so "longest unanswered wait: 40 ms" gives 40.
  unsigned long waited = strtoul(run.output.c_str() + at + 25, nullptr, 10);
  std::cout << "[ figure ] longest unanswered wait, " << c.name << ": " << waited << " ms\n";
  EXPECT_LT(waited, 1000u) << run.output;
  // A click that ended early would also show a short wait, so the figure counts only if a request
  // arrived.
  ASSERT_EQ(service.requests().size(), 1u) << "the delivery took place";
}

// The delays of 8 s and 4 s lie far above the 1000 ms limit, so a host blocked until the answer
// came would fail. The 200 MB case sets no delay: its time goes into handling the large file.
// Names become part of the test names, so they must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    SlowDeliveries, HostAnswers,
    testing::Values(
        SlowCase{"KitchenToAServiceThatWaits8s", L"kitchen", true,
                 R"({"by_path": {"/api/vimo/upload": {"status": 200, "delay_ms": 8000, "mode": "discard"}}})", 0},
        SlowCase{"Upload200MB", L"small", true,
                 R"({"by_path": {"/api/vimo/upload": {"status": 200, "mode": "discard"}}})", 200000000ULL},
        SlowCase{"BridgeThatAnswersAfter4s", L"small", false,
                 R"({"by_path": {"/api/vimo/push": {"status": 204, "delay_ms": 4000}}})", 0}),
    [](const testing::TestParamInfo<SlowCase>& info) { return info.param.name; });

}  // namespace
