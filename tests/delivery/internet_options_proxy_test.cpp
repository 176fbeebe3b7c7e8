// The proxy that Windows before 8.1 gets from the user's Internet Options: the choice among the
// automatic settings' answer, the proxy typed in by hand and WinHTTP's own setting, first with
// the settings passed in, then as Wine's WinHTTP reads them from the registry, down to the
// session opened with them.
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <ostream>
#include <string>
#include <vector>

#include "delivery_support.h"
#include "async_request.h"
#include "http_session.h"
#include "internet_options_proxy.h"
#include "winhttp_handle.h"

namespace {

struct ChoiceCase {
  const char* name;
  // Internet Options
  bool autoDetect;
  const wchar_t* autoConfigUrl;
  const wchar_t* proxy;
  const wchar_t* bypass;
  // what the automatic settings gave (found: they answered)
  bool automaticFound;
  DWORD automaticAccess;
  const wchar_t* automaticProxy;
  const wchar_t* automaticBypass;
  // the choice
  DWORD accessType;
  std::wstring chosenProxy;
  std::wstring chosenBypass;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class ProxyChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ProxyChoice, followsTheDocumentedOrder) {
  const ChoiceCase& c = GetParam();
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG options{};
  options.fAutoDetect = c.autoDetect;
  options.lpszAutoConfigUrl = const_cast<LPWSTR>(c.autoConfigUrl);
  options.lpszProxy = const_cast<LPWSTR>(c.proxy);
  options.lpszProxyBypass = const_cast<LPWSTR>(c.bypass);
  AutomaticProxy automatic;
  automatic.found = c.automaticFound;
  automatic.info.dwAccessType = c.automaticAccess;
  automatic.info.lpszProxy = const_cast<LPWSTR>(c.automaticProxy);
  automatic.info.lpszProxyBypass = const_cast<LPWSTR>(c.automaticBypass);

  const ChosenProxy chosen = proxyFromInternetOptions(options, automatic);
  EXPECT_EQ(chosen.accessType, c.accessType);
  EXPECT_EQ(chosen.proxy, c.chosenProxy);
  EXPECT_EQ(chosen.bypass, c.chosenBypass);
}

constexpr DWORD kNamed = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
constexpr DWORD kNone = WINHTTP_ACCESS_TYPE_NO_PROXY;
constexpr DWORD kDefault = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
const wchar_t* const kPac = L"http://wpad.office/proxy.pac";
const wchar_t* const kManual = L"proxy.office:3128";
const wchar_t* const kBypass = L"<local>;*.office";

INSTANTIATE_TEST_SUITE_P(
    InternetOptions, ProxyChoice,
    ::testing::Values(
        ChoiceCase{"nothingSet", false, nullptr, nullptr, nullptr,
                   false, 0, nullptr, nullptr, kDefault, L"", L""},
        ChoiceCase{"emptyManualProxyIsNone", false, nullptr, L"", kBypass,
                   false, 0, nullptr, nullptr, kDefault, L"", L""},
        ChoiceCase{"manualWithoutBypass", false, nullptr, kManual, nullptr,
                   false, 0, nullptr, nullptr, kNamed, kManual, L""},
        ChoiceCase{"manualWithBypass", false, nullptr, kManual, kBypass,
                   false, 0, nullptr, nullptr, kNamed, kManual, kBypass},
        ChoiceCase{"detectionFindsAProxyOverTheManualOne", true, nullptr, kManual, kBypass,
                   true, kNamed, L"detected.office:8080", L"*.lan", kNamed,
                   L"detected.office:8080", L"*.lan"},
        ChoiceCase{"detectionFindingNothingFallsBackToManual", true, nullptr, kManual, nullptr,
                   false, 0, nullptr, nullptr, kNamed, kManual, L""},
        ChoiceCase{"detectionFindingNothingWithoutManual", true, nullptr, nullptr, nullptr,
                   false, 0, nullptr, nullptr, kDefault, L"", L""},
        ChoiceCase{"scriptNamesAProxy", false, kPac, nullptr, nullptr,
                   true, kNamed, L"pac.office:3128", nullptr, kNamed, L"pac.office:3128", L""},
        ChoiceCase{"scriptSaysDirectOverTheManualOne", false, kPac, kManual, nullptr,
                   true, kNone, nullptr, nullptr, kNone, L"", L""},
        ChoiceCase{"scriptNamingAnEmptyProxyFallsBackToManual", false, kPac, kManual, kBypass,
                   true, kNamed, L"", nullptr, kNamed, kManual, kBypass}),
    [](const auto& info) { return std::string(info.param.name); });

// Internet Options as the registry holds them: the connection settings blob, the one place
// Wine's WinHTTP reads them from. The value that was there is put back afterwards.
constexpr wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kSettingsValue[] = L"DefaultConnectionSettings";
constexpr DWORD kDirect = 0x1, kUseProxy = 0x2, kUseScript = 0x4;

std::string connectionSettings(DWORD flags, const std::string& proxy, const std::string& bypass,
                               const std::string& scriptUrl) {
  std::string blob;
  auto number = [&](DWORD value) { blob.append(reinterpret_cast<const char*>(&value), 4); };
  auto text = [&](const std::string& value) {
    number(static_cast<DWORD>(value.size()));
    blob += value;
  };
  number(0x46);  // the layout's version
  number(1);     // how often the settings were changed
  number(flags);
  text(proxy);
  text(bypass);
  text(scriptUrl);
  blob.append(32, '\0');  // the detection state that follows: nothing detected yet
  return blob;
}

// Whose proxy the session should take: none, the one typed in, or the script's.
enum class Chosen { neither, manual, script };

struct ReadCase {
  const char* name;
  DWORD flags;
  std::string bypass;
  Chosen chosen;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// The stand-in service plays the proxy: typed in as 127.0.0.1:<port>, named by the script as
// localhost:<port>.
class InternetOptionsAsWineReadsThem : public ::testing::TestWithParam<ReadCase> {
 protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(service_.connect(reason)) << reason;
    service_.clear();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    DWORD size = 0;
    had_ = RegQueryValueExW(key_, kSettingsValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    if (had_) {
      old_.resize(size);
      RegQueryValueExW(key_, kSettingsValue, nullptr, nullptr,
                       reinterpret_cast<BYTE*>(old_.data()), &size);
    }
  }
  void TearDown() override {
    if (!key_) return;
    if (had_) {
      RegSetValueExW(key_, kSettingsValue, 0, REG_BINARY,
                     reinterpret_cast<const BYTE*>(old_.data()), static_cast<DWORD>(old_.size()));
    } else {
      RegDeleteValueW(key_, kSettingsValue);
    }
    RegCloseKey(key_);
    service_.clear();
  }
  void store(const std::string& blob) {
    ASSERT_EQ(RegSetValueExW(key_, kSettingsValue, 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(blob.data()), static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
  }
  std::string port() const { return std::to_string(service_.port()); }
  HKEY key_ = nullptr;
  bool had_ = false;
  std::string old_;
  LoopbackService service_;
};

// One request to the service's address on the session, as the deliveries make theirs.
void sendThrough(HINTERNET session) {
  WinHttpHandle connection(WinHttpConnect(session, L"vimo.example", 80, 0));
  ASSERT_TRUE(connection);
  AsyncRequest request;
  ASSERT_TRUE(request.open(connection.get(), L"/api/probe", 0)) << request.error();
  ASSERT_EQ(request.send(L"", "", 0, 5000), StepEnd::done) << request.error();
  EXPECT_EQ(request.receive(5000), StepEnd::done) << request.error();
}

TEST_P(InternetOptionsAsWineReadsThem, giveTheProxyForTheService) {
  const ReadCase& c = GetParam();
  // where the script's proxy is to win, the typed-in one leads nowhere
  const std::string manual =
      "127.0.0.1:" + (c.chosen == Chosen::script ? std::to_string(unusedPort()) : port());
  const std::string script = "localhost:" + port();
  service_.answer(R"({"by_path":{"/proxy.pac":{"content_type":"application/x-ns-proxy-autoconfig",)"
                  R"("body":"function FindProxyForURL(url, host) { return \"PROXY )" + script +
                  R"(\"; }"}}})");
  const std::string scriptUrl = utf8(service_.url(L"/proxy.pac"));
  store(connectionSettings(c.flags, (c.flags & kUseProxy) ? manual : "", c.bypass,
                           (c.flags & kUseScript) ? scriptUrl : ""));

  const ChosenProxy chosen = internetOptionsProxy(L"http://vimo.example:80/");
  const std::string expected =
      c.chosen == Chosen::manual ? manual : c.chosen == Chosen::script ? script : "";
  EXPECT_EQ(chosen.accessType, c.chosen == Chosen::neither ? kDefault : kNamed);
  EXPECT_EQ(utf8(chosen.proxy), expected);
  EXPECT_EQ(utf8(chosen.bypass), c.chosen == Chosen::manual ? c.bypass : "");
  if (c.chosen == Chosen::neither) return;

  // the session that Windows before 8.1 opens from them sends its request to that proxy
  service_.clear();
  const ServiceAddress address{false, L"vimo.example", 80};
  WinHttpHandle session(openSessionByInternetOptions(L"VIMO test", address));
  ASSERT_TRUE(session);
  sendThrough(session.get());
  // the absolute form of the address is what only a proxy is sent
  std::vector<std::string> posts;
  for (const RecordedRequest& r : service_.requests()) {
    if (r.requestLine().rfind("POST ", 0) == 0) posts.push_back(r.requestLine());
  }
  ASSERT_EQ(posts.size(), 1u) << ::testing::PrintToString(posts);
  EXPECT_TRUE(posts[0] == "POST http://vimo.example/api/probe HTTP/1.1" ||
              posts[0] == "POST http://vimo.example:80/api/probe HTTP/1.1")
      << posts[0];
}

INSTANTIATE_TEST_SUITE_P(
    Registry, InternetOptionsAsWineReadsThem,
    ::testing::Values(ReadCase{"direct", kDirect, "", Chosen::neither},
                      ReadCase{"manualWithoutBypass", kDirect | kUseProxy, "", Chosen::manual},
                      ReadCase{"manualWithBypass", kDirect | kUseProxy, "<local>;*.office",
                               Chosen::manual},
                      ReadCase{"scriptOverTheManualOne", kDirect | kUseProxy | kUseScript, "",
                               Chosen::script}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
