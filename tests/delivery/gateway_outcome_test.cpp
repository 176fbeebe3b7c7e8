// The outcomes that a gateway in front of the service makes, through Debian's nginx as a
// deployment puts it there (tests/standins/gateway_ctl.sh): a 413 after the request head, a
// connection cut after the whole archive, and a 504 when the service is slow to answer. Each is
// checked as the outcome table checks the service's own answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <ostream>
#include <sstream>

#include "delivery_support.h"
#include "upload_outcome.h"

namespace {

// The plug-in waits far longer for the answer than the gateway waits for the service, so that
// what the user is told is the gateway's doing.
constexpr HttpTimeouts kPatientAnswer{2000, 2000, 10000, 8000};

// the service lists entries sorted; every row sends the big texture
const std::string kEntriesWithTheBigTexture = "valid\ntextures/\ntextures/noise.png\ntextures/wood.png\n" +
                                              utf8(L"Дом 2.mtl") + "\n" + utf8(L"Дом 2.obj") + "\n";

enum class Gateway { smallBody, shortWait };

struct GatewayCase {
  OutcomeCase told;
  Gateway gateway;
  // what the service recorded: the whole archive, or nothing (the gateway refused it first)
  bool serviceGotTheArchive;
  // the status of the gateway's one access-log line; 0: no line (its worker was killed)
  int gatewayLogged;
};

// The gateway's folder (VIMO_GATEWAY_STATE, a Linux path) as Linux and as Wine name it.
struct GatewayState {
  std::string linuxPath;
  std::wstring folder;
  bool read() {
    const char* state = getenv("VIMO_GATEWAY_STATE");
    if (!state || !*state) return false;
    linuxPath = state;
    folder = unixToWinePath(linuxPath);
    return true;
  }
  std::wstring url(Gateway gateway) const {
    const std::string port =
        readBytes(folder + (gateway == Gateway::smallBody ? L"\\small_body_port" : L"\\short_wait_port"));
    return L"http://127.0.0.1:" + std::to_wstring(atoi(port.c_str()));
  }
  // "<port> <status> <Content-Length>" per answered request
  std::vector<std::string> accessLog() const {
    std::vector<std::string> lines;
    std::istringstream log(readBytes(folder + L"\\access.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }
};

void PrintTo(const GatewayCase& c, std::ostream* out) { *out << c.told.name; }

class GatewayOutcomeTable : public UploadOutcomeTest,
                            public ::testing::WithParamInterface<GatewayCase> {
 protected:
  GatewayOutcomeTable() : UploadOutcomeTest(L"gateway outcome") {}
  void SetUp() override {
    if (!gateway_.read()) {
      GTEST_SKIP() << "VIMO_GATEWAY_STATE is not set: run through ctest (the delivery_gateway fixture)";
    }
    UploadOutcomeTest::SetUp();
    // nginx appends to it: emptied, it holds this row's lines alone
    writeBytes(gateway_.folder + L"\\access.log", "");
  }
  GatewayState gateway_;
};

TEST_P(GatewayOutcomeTable, tellsWhatTheServiceGot) {
  const GatewayCase& c = GetParam();
  if (c.told.bigArchive) addBigTexture();
  std::string answer = c.told.answer;
  const size_t pidFile = answer.find("$PID_FILE");
  if (pidFile != std::string::npos) {
    answer.replace(pidFile, 9, gateway_.linuxPath + "/nginx.pid");
  }
  service_.answer(answer);
  const std::wstring url = gateway_.url(c.gateway);
  UploadOutcome outcome = deliverAsTheCommandDoes(url, kPatientAnswer);

  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), c.serviceGotTheArchive ? 1u : 0u);
  if (c.serviceGotTheArchive) {
    EXPECT_EQ(requests[0].zip, kEntriesWithTheBigTexture);
  }
  auto logged = gateway_.accessLog();
  size_t archiveBytes = c.serviceGotTheArchive ? requests[0].body.size() : 0;
  if (c.gatewayLogged == 0) {
    EXPECT_TRUE(logged.empty()) << ::testing::PrintToString(logged);
  } else {
    ASSERT_EQ(logged.size(), 1u) << "one upload, never a second one on its own\n"
                                 << ::testing::PrintToString(logged);
    int port = 0, status = 0;
    unsigned long long length = 0;
    ASSERT_EQ(sscanf(logged[0].c_str(), "%d %d %llu", &port, &status, &length), 3) << logged[0];
    EXPECT_EQ(status, c.gatewayLogged);
    if (!c.serviceGotTheArchive) archiveBytes = static_cast<size_t>(length);
  }
  expectTold(c.told, outcome, url, archiveBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Nginx, GatewayOutcomeTable,
    ::testing::Values(
        // the gateway refuses the archive after its head, while the body is still on its way
        GatewayCase{{"archiveTooLargeForTheGateway", statusAnswer(200), Box::ok,
                     L"Сервер вернул код HTTP 413\nАрхив (", "Cloud upload HTTP status = 413", true},
                    Gateway::smallBody, false, 413},
        // the service has recorded the whole archive when the gateway's worker dies
        GatewayCase{{"gatewayCutAfterTheWholeBody",
                     R"({"mode":"kill_gateway_after_body","gateway_pid_file":"$PID_FILE"})",
                     Box::unanswered, L"",
                     "Cloud upload: archive sent, no answer (receive: WinHTTP error …", true},
                    Gateway::shortWait, true, 0},
        // the service answers after the gateway has given up waiting
        GatewayCase{{"gatewayTimeout", R"({"status":200,"delay_ms":4000})", Box::question,
                     L"Сервер вернул код HTTP 504" + kLater, "Cloud upload HTTP status = 504", true},
                    Gateway::shortWait, true, 504}),
    [](const auto& info) { return std::string(info.param.told.name); });

}  // namespace
