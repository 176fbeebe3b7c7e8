// uploadToCloud and pushToBridge over https://localhost with Wine's WinHTTP: the same request as
// over plain http to a certificate the prefix trusts, and nothing at all to one it must refuse.
#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>

#include "account_files.h"
#include "bridge_push.h"
#include "cloud_upload.h"
#include "tls_support.h"
#include "upload_export.h"

namespace {

// Drives the upload and the push directly and compares what the loopback service recorded with
// what the caller and the log are told. Tests that need a service call start() with a certificate
// name, then script the answer, then deliver; the order matters because start() clears the
// service. With the accepted certificate the exact request is checked, with a refused one that no
// request arrived. The last test uses a port without a listener, to tell that failure from a
// certificate's.
const std::wstring kKey = L"vimo_sk_tls_secret";
// Passed only by the tests that expect a failure; the successful deliveries run with the default
// timeouts.
constexpr HttpTimeouts kShortTimeouts{2000, 2000, 3000, 3000};

class Https : public UploadExport {
 protected:
  Https() : UploadExport(L"https export") {}
  // Returns void because GoogleTest's ASSERT macros need it; a failed one leaves this function,
  // not the test that called it.
  void start(const char* certificate) {
    std::string reason;
    ASSERT_TRUE(connectTlsService(service_, certificate, reason)) << reason;
    service_.clear();
  }
};

TEST_F(Https, uploadCarriesTheSameRequestAsOverPlainHttp) {
  start("localhost");
  service_.answer(R"({"status":201,"body":"{\"editorUrl\":\"https:\\/\\/localhost\\/m\\/1\"}"})");
  ASSERT_TRUE(upload(httpsUrl(service_, L"/base/path"), kKey)) << utf8(error_);
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  // The /base/path of the service address does not appear here: the request path replaces it
  // instead of being appended.
  EXPECT_EQ(r.requestLine(), "POST /api/vimo/upload?name=" + kEncodedModel + " HTTP/1.1");
  EXPECT_EQ(r.headerLines(),
            uploadHeaderLines("localhost:" + std::to_string(service_.port()), r.body.size(), utf8(kKey)));
  EXPECT_EQ(r.zip, kEntries);
  EXPECT_EQ(editorUrl_, L"https://localhost/m/1");
  EXPECT_EQ(logMessages(), std::vector<std::string>{"Cloud upload HTTP status = 201"});
  EXPECT_TRUE(leftoverArchives().empty());
}

TEST_F(Https, pushReachesTheBridge) {
  start("localhost");
  service_.answer(R"({"by_path":{"/api/vimo/push":{"status":204}}})");
  EXPECT_TRUE(pushToBridge(httpsUrl(service_, L"/viewer"), L"", L"C:\\Exports\\Дом"));
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.requestLine(), "POST /api/vimo/push HTTP/1.1");
  EXPECT_EQ(r.headerLines(),
            pushHeaderLines("localhost:" + std::to_string(service_.port()), r.body.size()));
  EXPECT_EQ(r.body, "{\"folder\":\"C:\\\\Exports\\\\\xD0\x94\xD0\xBE\xD0\xBC\"}");
  EXPECT_EQ(logMessages(), std::vector<std::string>{"WinHTTP push status = 204"});
}

// Adds the certificate name as a parameter to the fixture, so each TEST_P below runs once per
// listed name.
class BadCertificate : public Https, public ::testing::WithParamInterface<const char*> {};

TEST_P(BadCertificate, uploadEndsBeforeAnyRequestWithTheCodeLogged) {
  start(GetParam());
  // With an answer ready, a request that slipped through would be served and then show up in
  // requests().
  service_.answer(R"({"status":201})");
  const std::wstring url = httpsUrl(service_);
  EXPECT_FALSE(upload(url, kKey, kShortTimeouts));
  EXPECT_EQ(error_, L"Не удалось соединиться с сервером " + url);
  EXPECT_TRUE(editorUrl_.empty());
  // not even the request line, so the key never arrived
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(leftoverArchives().empty());
  // The helper yields 0 unless the log is exactly this one line, so the step and the absence of
  // other lines are checked too.
  unsigned long code = failureCodeLogged("Cloud upload", "send");
  EXPECT_TRUE(isCertificateError(code)) << "code " << code;
  std::cout << "[ certificate " << GetParam() << ": upload failed at send with " << code << " ]\n";
  std::string log = accountLogBytes();
  EXPECT_EQ(log.find(utf8(kKey)), std::string::npos);
}

TEST_P(BadCertificate, pushEndsBeforeAnyRequestWithTheCodeLogged) {
  start(GetParam());
  service_.answer(R"({"status":204})");
  EXPECT_FALSE(pushToBridge(httpsUrl(service_), L"", L"C:\\Exports\\Дом", kShortTimeouts));
  EXPECT_TRUE(service_.requests().empty());
  unsigned long code = failureCodeLogged("Bridge push", "send");
  EXPECT_TRUE(isCertificateError(code)) << "code " << code;
  std::cout << "[ certificate " << GetParam() << ": push failed at send with " << code << " ]\n";
}

INSTANTIATE_TEST_SUITE_P(Certificates, BadCertificate,
                         ::testing::Values("untrusted", "othername", "expired"),
                         [](const auto& info) {
                           // As a std::string the parameter is compared by its text; as a const
                           // char* the == below would compare pointers.
                           const std::string name = info.param;
                           return name == "untrusted"   ? std::string("untrustedRoot")
                                  : name == "othername" ? std::string("wrongName")
                                                        : std::string("expired");
                         });

// the same line tells support that nothing listened: another code than a certificate's
TEST_F(Https, refusedConnectionIsLoggedWithItsOwnCode) {
  const std::wstring url = L"https://localhost:" + std::to_wstring(unusedPort());
  EXPECT_FALSE(upload(url, kKey, kShortTimeouts));
  EXPECT_EQ(error_, L"Не удалось соединиться с сервером " + url);
  unsigned long code = failureCodeLogged("Cloud upload", "send");
  // Needed before the next check: 0 stands for a log without the expected line, which must not
  // pass as merely "not a certificate error".
  EXPECT_NE(code, 0u);
  EXPECT_FALSE(isCertificateError(code)) << "code " << code;
  std::cout << "[ nothing listening: upload failed at send with " << code << " ]\n";
}

}  // namespace
