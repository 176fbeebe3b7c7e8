// pushToBridge against the loopback service and startBridgeScript with the PowerShell
// stand-in (installed as Windows PowerShell; as pwsh.exe only on this program's PATH).
#include "bridge_push.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "delivery_support.h"
#include "standin_install.h"

namespace {

// Each limit lies well below the 4000 ms by which the slow-answer test delays its reply, so that
// test runs into a time-out instead of receiving its 204.
constexpr HttpTimeouts kShortTimeouts{1000, 1000, 2000, 2000};

// Gives each test a connected service with no recorded requests and an empty log. The tests
// compare the log as a whole, so a line left by an earlier test would fail them; that is why both
// are cleared before and after.
class BridgePush : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a service
    // that is not there. TearDown still runs.
    ASSERT_TRUE(service_.connect(reason)) << reason;
    service_.clear();
    clearLog();
  }
  void TearDown() override {
    service_.clear();
    clearLog();
  }
  LoopbackService service_;
};

TEST_F(BridgePush, sendsTheFolderAsJsonAndTakes204AsSuccess) {
  service_.answer(R"({"by_path":{"/api/vimo/push":{"status":204}}})");
  // The folder holds a backslash, Cyrillic letters, quotes and a tab, the characters that JSON
  // escaping and the UTF-8 conversion have to get right.
  EXPECT_TRUE(pushToBridge(service_.url(L"/viewer"), L"", L"C:\\Exports\\Дом \"1\"\t"));
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  // The /viewer part of the given address is gone: the push goes to its fixed path on that host
  // and port.
  EXPECT_EQ(r.requestLine(), "POST /api/vimo/push HTTP/1.1");
  EXPECT_EQ(r.headerLines(),
            pushHeaderLines("127.0.0.1:" + std::to_string(service_.port()), r.body.size()));
  EXPECT_EQ(r.body, "{\"folder\":\"C:\\\\Exports\\\\\xD0\x94\xD0\xBE\xD0\xBC \\\"1\\\"\\t\"}");
  EXPECT_EQ(logMessages(), std::vector<std::string>{"WinHTTP push status = 204"});
}

TEST_F(BridgePush, keyGoesAlongAsBearer) {
  service_.answer(R"({"status":200})");
  EXPECT_TRUE(pushToBridge(service_.url(), L"vimo_sk_1", L"C:\\E"));
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer vimo_sk_1");
}

TEST_F(BridgePush, notFoundIsAFailureWithItsLogLine) {
  service_.answer(R"({"status":404,"body":"no bridge here"})");
  EXPECT_FALSE(pushToBridge(service_.url(), L"", L"C:\\E"));
  // An answered request logs the same status line whether it succeeded or not; the return value
  // alone tells 404 from 204.
  EXPECT_EQ(logMessages(), std::vector<std::string>{"WinHTTP push status = 404"});
}

TEST_F(BridgePush, noBridgeListeningFailsWithTheStepLogged) {
  std::wstring url = L"http://127.0.0.1:" + std::to_wstring(unusedPort());
  DWORD start = GetTickCount();
  EXPECT_FALSE(pushToBridge(url, L"", L"C:\\E", kShortTimeouts));
  // The unsigned subtraction stays right even if the tick counter wraps to zero between the two
  // readings.
  EXPECT_LT(GetTickCount() - start, 10000u);
  // 12029 is WinHTTP's "cannot connect". It appears at the send step because WinHttpConnect only
  // prepares a handle and the connection is made when the request is sent.
  EXPECT_EQ(logMessages(), std::vector<std::string>{"Bridge push failed at send: WinHTTP error 12029"});
}

TEST_F(BridgePush, bridgeNotAnsweringInTimeFails) {
  service_.answer(R"({"status":204,"delay_ms":4000})");
  EXPECT_FALSE(pushToBridge(service_.url(), L"", L"C:\\E", kShortTimeouts));
  // the code is Windows' 12002; Wine's WinHTTP hands on the socket's 10060
  auto log = logMessages();
  ASSERT_EQ(log.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // error number open.
  EXPECT_EQ(log[0].rfind("Bridge push failed at receive: WinHTTP error ", 0), 0u) << log[0];
}

TEST_F(BridgePush, unusableAddressIsLogged) {
  EXPECT_FALSE(pushToBridge(L"localhost:8765", L"", L"C:\\E"));
  EXPECT_EQ(logMessages(), std::vector<std::string>{"WinHttpCrackUrl failed for: localhost:8765"});
}

TEST_F(BridgePush, keyIsNotSentInTheClearToAnotherMachine) {
  EXPECT_FALSE(pushToBridge(L"http://192.0.2.7:8765", L"vimo_sk_1", L"C:\\E", kShortTimeouts));
  // The empty log tells a refusal from a failed connection, which would have left a "Bridge push
  // failed" line as in the tests above.
  EXPECT_TRUE(logMessages().empty());
}

class BridgeStarter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Blanks in both paths and Cyrillic in the folder make the test fail if the quoting or the
    // encoding of the command line is lost.
    script_ = L"C:\\VIMO bridge\\vimo-export.ps1";
    folder_ = L"C:\\Exports\\Мой дом";
    // Only the tail of the expected command line: the program in front of it differs from case to
    // case and is compared separately.
    parameters_ = "-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -File \"" +
                  utf8(script_) + "\" \"" + utf8(folder_) + "\"";
  }
  // ShellExecuteW does not wait: the stand-in's record tells what started
  Invocation startAndWait() {
    startBridgeScript(script_, folder_);
    // Returns as soon as the first start is recorded, or after 10 s. The record is read again
    // after the pause, because this first result could miss a second start.
    auto seen = record_.waitFor(1, 10000);
    Sleep(300);  // a second, unwanted start would show up by now
    seen = record_.read();
    EXPECT_EQ(seen.size(), 1u);
    // ASSERT macros cannot be used in a function that returns a value. The empty Invocation
    // instead lets the caller's comparisons fail without indexing an empty list.
    return seen.empty() ? Invocation() : seen[0];
  }
  static bool endsWith(const std::string& text, const std::string& tail) {
    // The length test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

  std::wstring script_, folder_;
  std::string parameters_;
  StandinRecord record_;
};

constexpr wchar_t kPwshAppPath[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pwsh.exe";

// Registers pwsh.exe under App Paths, as the PowerShell 7 installer does, for the test's
// duration; an empty path leaves the key out.
class ScopedPwshAppPath {
 public:
  explicit ScopedPwshAppPath(const std::wstring& path) {
    HKEY key = nullptr;
    // Opening the key for reading only finds out whether it exists; the handle is closed at once
    // and nothing is changed.
    had_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPwshAppPath, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
    if (had_ || path.empty()) return;
    // The size of a REG_SZ value counts bytes and includes the terminating null: a path of 20
    // characters gives (20 + 1) * 2 = 42.
    const DWORD bytes = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
    // The null value name writes the key's default value, where App Paths keeps the program's full
    // path. set_ stays false if the write fails.
    set_ = RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPwshAppPath, nullptr, REG_SZ, path.c_str(),
                           bytes) == ERROR_SUCCESS;
  }
  ~ScopedPwshAppPath() {
    // Deletes the key only if this object wrote it, so a registration found by the constructor
    // survives.
    if (set_) RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPwshAppPath);
  }
  // false when the prefix registers a pwsh.exe of its own, which the test must not change
  bool usable() const { return !had_; }

 private:
  bool had_ = false;
  bool set_ = false;
};

bool copyPwsh(const std::wstring& folder) {
  // FALSE lets the copy overwrite a pwsh.exe left by an earlier run. The target folder must
  // already exist.
  return CopyFileW((exeFolder() + L"\\vimo-standin-powershell.exe").c_str(),
                   (folder + L"\\pwsh.exe").c_str(), FALSE) != FALSE;
}

enum class Pwsh { none, registered, registeredInQuotes, registeredButMissing };

struct StarterCase {
  const char* name;
  Pwsh appPath;
  bool underProgramFiles;  // %ProgramFiles%\PowerShell\7\pwsh.exe exists
  bool onPath;             // a pwsh.exe in a folder on PATH
  const char* expected;    // "registered", "programFiles" or "windows"
};

class BridgeStarterPwsh : public BridgeStarter,
                          public ::testing::WithParamInterface<StarterCase> {};

// A pwsh.exe and a powershell.exe lie in the host's current folder in every case: the bare
// names would be looked up there first, and that folder is often the project's.
TEST_P(BridgeStarterPwsh, startsPowerShellByItsFullPathOnly) {
  const StarterCase& c = GetParam();
  const std::wstring registered = freshFolder(L"pwsh registered");
  ASSERT_TRUE(copyPwsh(registered));
  const std::wstring programFiles = freshFolder(L"program files");
  const std::wstring pwsh7 = programFiles + L"\\PowerShell\\7";
  if (c.underProgramFiles) {
    // CreateDirectoryW makes one level at a time, so the parent comes first.
    CreateDirectoryW((programFiles + L"\\PowerShell").c_str(), nullptr);
    CreateDirectoryW(pwsh7.c_str(), nullptr);
    ASSERT_TRUE(copyPwsh(pwsh7));
  }
  const std::wstring onPath = freshFolder(L"pwsh on path");
  ASSERT_TRUE(copyPwsh(onPath));
  // Large enough for any environment variable, whose limit on Windows is 32767 characters.
  wchar_t path[32768] = {};
  GetEnvironmentVariableW(L"PATH", path, 32768);
  // The planted folder goes in front, so a lookup along PATH would find this copy before any
  // other.
  ScopedEnv pathVariable(L"PATH", c.onPath ? onPath + L";" + path : std::wstring(path));
  // Redirected in every case, so that a PowerShell 7 installed on the test machine cannot decide
  // the result.
  ScopedEnv programFilesVariable(L"ProgramFiles", programFiles);

  std::wstring appPath;
  if (c.appPath == Pwsh::registered) appPath = registered + L"\\pwsh.exe";
  if (c.appPath == Pwsh::registeredInQuotes) appPath = L"\"" + registered + L"\\pwsh.exe\"";
  if (c.appPath == Pwsh::registeredButMissing) appPath = registered + L"\\gone\\pwsh.exe";
  ScopedPwshAppPath appPathKey(appPath);
  if (!appPathKey.usable()) GTEST_SKIP() << "the prefix registers a pwsh.exe of its own";

  const std::wstring current = freshFolder(L"starter current");
  ASSERT_TRUE(copyPwsh(current));
  CopyFileW((exeFolder() + L"\\vimo-standin-powershell.exe").c_str(),
            (current + L"\\powershell.exe").c_str(), FALSE);
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  // The current folder belongs to the whole process. Nothing up to the restoring call returns
  // early, since startAndWait reports with EXPECT only.
  SetCurrentDirectoryW(current.c_str());
  Invocation started = startAndWait();
  SetCurrentDirectoryW(previous);

  const std::string expected = std::string(c.expected);
  const std::wstring windowsPowerShell =
      standins::systemFolderPath(L"WindowsPowerShell\\v1.0\\powershell.exe");
  // Any word other than the first two means Windows PowerShell, the fallback.
  const std::wstring program = expected == "registered"     ? registered + L"\\pwsh.exe"
                               : expected == "programFiles" ? pwsh7 + L"\\pwsh.exe"
                                                            : windowsPowerShell;
  EXPECT_EQ(started.program, utf8(program));
  EXPECT_TRUE(endsWith(started.command, parameters_)) << started.command;
}

// The cases fix the order of choice. With both a registration and a Program Files copy the
// registration wins; a registration whose file is missing falls through to Program Files; a copy
// that is only on PATH or in the current folder is passed over for Windows PowerShell.
INSTANTIATE_TEST_SUITE_P(
    Places, BridgeStarterPwsh,
    ::testing::Values(
        StarterCase{"plantedInTheCurrentFolderNeverRuns", Pwsh::none, false, false, "windows"},
        StarterCase{"registeredUnderAppPaths", Pwsh::registered, true, false, "registered"},
        StarterCase{"registeredInQuotes", Pwsh::registeredInQuotes, false, false, "registered"},
        StarterCase{"registeredButMissing", Pwsh::registeredButMissing, true, false,
                    "programFiles"},
        StarterCase{"inItsProgramFilesFolder", Pwsh::none, true, false, "programFiles"},
        StarterCase{"onlyOnThePath", Pwsh::none, false, true, "windows"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
