// The deliveries and the proxy settings of this Windows: loopback addresses are reached
// directly whatever proxy is set. (That other hosts go by the system's proxy settings cannot be
// seen here: Wine takes the automatic access type but then consults no proxy setting at all.)
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "bridge_push.h"
#include "cloud_upload.h"
#include "delivery_support.h"
#include "raw_listener.h"

namespace {

constexpr wchar_t kConnectionsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kWinHttpSettings[] = L"WinHttpSettings";

// Sets WinHTTP's own proxy setting of the prefix (what "netsh winhttp set proxy" writes) for
// the test's duration, and puts the value back as it was.
class ScopedWinHttpProxy {
 public:
  explicit ScopedWinHttpProxy(const std::wstring& proxy) {
    DWORD size = 0;
    had_ = RegGetValueW(HKEY_LOCAL_MACHINE, kConnectionsKey, kWinHttpSettings, RRF_RT_REG_BINARY,
                        nullptr, nullptr, &size) == ERROR_SUCCESS;
    if (had_) {
      old_.resize(size);
      RegGetValueW(HKEY_LOCAL_MACHINE, kConnectionsKey, kWinHttpSettings, RRF_RT_REG_BINARY,
                   nullptr, old_.data(), &size);
    }
    std::wstring name = proxy;
    WINHTTP_PROXY_INFO info{};
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info.lpszProxy = name.data();
    set_ = WinHttpSetDefaultProxyConfiguration(&info) != FALSE;
  }
  ~ScopedWinHttpProxy() {
    if (had_) {
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, kConnectionsKey, kWinHttpSettings, REG_BINARY,
                      old_.data(), static_cast<DWORD>(old_.size()));
    } else {
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kConnectionsKey, kWinHttpSettings);
    }
  }
  bool set() const { return set_; }

 private:
  bool had_ = false;
  bool set_ = false;
  std::vector<BYTE> old_;
};

std::string okAnswer() {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
         "Connection: close\r\n\r\n{}";
}

class SystemProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(service_.connect(reason)) << reason;
    service_.clear();
    service_.answer(R"({"status":200,"body":"{}","by_path":{"/api/vimo/push":{"status":204}}})");
    ASSERT_TRUE(proxy_.listening());
    ASSERT_TRUE(setting_.set());
    WINHTTP_PROXY_INFO info{};
    ASSERT_TRUE(WinHttpGetDefaultProxyConfiguration(&info));
    // the precondition: WinHTTP itself now names the proxy
    ASSERT_EQ(info.dwAccessType, static_cast<DWORD>(WINHTTP_ACCESS_TYPE_NAMED_PROXY));
    if (info.lpszProxy) GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
  }
  void TearDown() override { service_.clear(); }

  LoopbackService service_;
  RawListener proxy_{okAnswer()};
  ScopedWinHttpProxy setting_{L"127.0.0.1:" + std::to_wstring(proxy_.port())};
};

TEST_F(SystemProxy, uploadToLoopbackGoesDirectly) {
  const std::wstring archive = freshFolder(L"proxy archive") + L"\\model.zip";
  writeBytes(archive, "PK archive bytes");
  std::wstring editorUrl, error;
  EXPECT_TRUE(postArchive(archive, service_.url(), L"", L"Дом", editorUrl, error)) << utf8(error);
  EXPECT_EQ(service_.requests().size(), 1u);
  EXPECT_TRUE(proxy_.heads().empty()) << proxy_.heads()[0];
}

TEST_F(SystemProxy, pushToLoopbackGoesDirectly) {
  EXPECT_TRUE(pushToBridge(L"http://localhost:" + std::to_wstring(service_.port()), L"",
                           L"C:\\Exports\\Дом"));
  EXPECT_EQ(service_.requests().size(), 1u);
  EXPECT_TRUE(proxy_.heads().empty()) << proxy_.heads()[0];
}

}  // namespace
