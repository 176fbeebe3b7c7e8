// Neither delivery follows a redirect: the answer of the configured address is the one taken,
// and neither the archive nor the key travels on to the address that a 3xx answer names.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "bridge_push.h"
#include "cloud_upload.h"
#include "delivery_support.h"
#include "raw_listener.h"

namespace {

std::string answerOf(const std::string& statusLine, const std::string& headers,
                     const std::string& body) {
  // headers is pasted in as it is, so each header in it must end with its own "\r\n". The length
  // is counted in bytes: {"error":"moved"} gives 17.
  return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The second listener: it would take the upload gladly.
std::string welcomingAnswer() {
  return answerOf("200 OK", "Content-Type: application/json\r\n",
                  "{\"editorUrl\":\"http://127.0.0.1/elsewhere\"}");
}

std::string redirectTo(int status, const std::wstring& target) {
  return answerOf(std::to_string(status) + " Moved", "Location: " + utf8(target) + "\r\n",
                  "{\"error\":\"moved\"}");
}

// The parameter is the redirect status. Each test gets its own elsewhere_, so its list of heads
// starts empty.
class Redirect : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(elsewhere_.listening());
    // The tests compare the whole log, so lines left by an earlier test would fail them.
    clearLog();
  }
  void TearDown() override { clearLog(); }
  RawListener elsewhere_{welcomingAnswer()};
};

TEST_P(Redirect, uploadFailsWithTheStatusAndSendsNothingOn) {
  const int status = GetParam();
  // The Location names elsewhere_'s actual port, so a client that followed it would be answered
  // 200 there and leave a head behind.
  RawListener service(redirectTo(status, elsewhere_.url(L"/api/vimo/upload?name=x")));
  ASSERT_TRUE(service.listening());
  const std::wstring archive = freshFolder(L"redirect archive") + L"\\model.zip";
  writeBytes(archive, "PK archive bytes");
  std::wstring editorUrl, error;
  EXPECT_FALSE(postArchive(archive, service.url(), L"vimo_sk_secret", L"Дом", editorUrl, error));
  EXPECT_EQ(error, L"Сервер вернул код HTTP " + std::to_wstring(status));
  EXPECT_TRUE(editorUrl.empty());
  EXPECT_EQ(service.heads().size(), 1u);
  // The streamed part is evaluated only when the expectation fails, so [0] is never taken from an
  // empty list.
  EXPECT_TRUE(elsewhere_.heads().empty()) << elsewhere_.heads()[0];
  // Comparing the complete list also shows that nothing else was logged, the key included.
  EXPECT_EQ(logMessages(),
            std::vector<std::string>{"Cloud upload HTTP status = " + std::to_string(status)});
}

TEST_P(Redirect, pushFailsAndSendsNothingOn) {
  const int status = GetParam();
  RawListener bridge(redirectTo(status, elsewhere_.url(L"/api/vimo/push")));
  ASSERT_TRUE(bridge.listening());
  EXPECT_FALSE(pushToBridge(bridge.url(), L"", L"C:\\Exports\\Дом"));
  EXPECT_EQ(bridge.heads().size(), 1u);
  EXPECT_TRUE(elsewhere_.heads().empty()) << elsewhere_.heads()[0];
  EXPECT_EQ(logMessages(),
            std::vector<std::string>{"WinHTTP push status = " + std::to_string(status)});
}

// 307 and 308 oblige a following client to repeat the POST with its body, while after 303 it would
// send a GET. Both would show up as a head at elsewhere_.
INSTANTIATE_TEST_SUITE_P(Statuses, Redirect, ::testing::Values(301, 302, 303, 307, 308),
                         [](const auto& info) { return "status" + std::to_string(info.param); });

}  // namespace
