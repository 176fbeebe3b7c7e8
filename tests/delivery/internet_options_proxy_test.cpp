// The proxy that Windows before 8.1 gets from the user's Internet Options: the choice among the
// automatic settings' answer, the proxy typed in by hand and WinHTTP's own setting, first with
// the settings passed in, then as Wine's WinHTTP reads them from the registry.
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <ostream>
#include <string>

#include "delivery_support.h"
#include "internet_options_proxy.h"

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

struct ReadCase {
  const char* name;
  DWORD flags;
  std::string proxy, bypass;
  bool scriptFromTheService;
  DWORD accessType;
  std::wstring chosenProxy, chosenBypass;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class InternetOptionsAsWineReadsThem : public ::testing::TestWithParam<ReadCase> {
 protected:
  void SetUp() override {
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
  HKEY key_ = nullptr;
  bool had_ = false;
  std::string old_;
  LoopbackService service_;
};

TEST_P(InternetOptionsAsWineReadsThem, giveTheProxyForTheService) {
  const ReadCase& c = GetParam();
  std::string scriptUrl;
  if (c.scriptFromTheService) {
    std::string reason;
    ASSERT_TRUE(service_.connect(reason)) << reason;
    service_.clear();
    service_.answer(R"({"content_type":"application/x-ns-proxy-autoconfig","body":)"
                    R"("function FindProxyForURL(url, host) { return \"PROXY pac.office:3128\"; }"})");
    scriptUrl = utf8(service_.url(L"/proxy.pac"));
  }
  store(connectionSettings(c.flags, c.proxy, c.bypass, scriptUrl));
  const ChosenProxy chosen = internetOptionsProxy(L"http://vimo.example:80/");
  EXPECT_EQ(chosen.accessType, c.accessType);
  EXPECT_EQ(chosen.proxy, c.chosenProxy);
  EXPECT_EQ(chosen.bypass, c.chosenBypass);
  if (c.scriptFromTheService) {
    auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 1u) << "the configuration script is fetched once";
    EXPECT_EQ(requests[0].requestLine(), "GET /proxy.pac HTTP/1.1");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Registry, InternetOptionsAsWineReadsThem,
    ::testing::Values(
        ReadCase{"direct", kDirect, "", "", false, kDefault, L"", L""},
        ReadCase{"manualWithoutBypass", kDirect | kUseProxy, "proxy.office:3128", "", false,
                 kNamed, L"proxy.office:3128", L""},
        ReadCase{"manualWithBypass", kDirect | kUseProxy, "proxy.office:3128", "<local>;*.office",
                 false, kNamed, L"proxy.office:3128", L"<local>;*.office"},
        ReadCase{"scriptOverTheManualOne", kDirect | kUseProxy | kUseScript, "proxy.office:3128",
                 "", true, kNamed, L"pac.office:3128", L""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
