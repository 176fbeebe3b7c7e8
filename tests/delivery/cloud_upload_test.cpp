// uploadToCloud and postArchive with Wine's WinHTTP against the loopback service, with the
// tar and PowerShell stand-ins packing the export folder.
#include "cloud_upload.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "delivery_support.h"
#include "service_address.h"
#include "upload_export.h"

namespace {

// The last limit, 1000 ms, covers the wait for the answer and is what the 4000 ms delay in the
// fault cases exceeds.
constexpr HttpTimeouts kShortTimeouts{2000, 2000, 2000, 1000};

// Adds the connected, emptied service to the export folder that UploadExport prepares. The
// override hides the base version, so SetUp has to call it itself, and it does so only once the
// service answers.
class Upload : public UploadExport {
 protected:
  Upload() : UploadExport(L"upload export") {}
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(service_.connect(reason)) << reason;
    service_.clear();
    UploadExport::SetUp();
  }
};

class UploadRequest : public Upload, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(UploadRequest, carriesPathNameHeadersAndTheArchive) {
  const std::wstring key = GetParam();
  // The body is JSON inside a JSON string, so its quotes are escaped once more. The "\/" pairs are
  // legal JSON escapes for a plain slash and must be gone from editorUrl_ below.
  service_.answer(R"({"status":201,"body":"{\"editorUrl\":\"http:\\/\\/127.0.0.1\\/m\\/1\"}"})");
  // the address's own path is dropped: the request goes to the fixed path on that host
  ASSERT_TRUE(upload(service_.url(L"/base/path"), key)) << utf8(error_);
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.requestLine(), "POST /api/vimo/upload?name=" + kEncodedModel + " HTTP/1.1");
  EXPECT_EQ(r.headerLines(),
            uploadHeaderLines("127.0.0.1:" + std::to_string(service_.port()), r.body.size(), utf8(key)));
  // Compares the entries of the received archive with the expected set, so a file that is missing
  // or should not travel fails the test.
  EXPECT_EQ(r.zip, kEntries);
  EXPECT_EQ(editorUrl_, L"http://127.0.0.1/m/1");
  EXPECT_TRUE(leftoverArchives().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, UploadRequest, ::testing::Values(L"vimo_sk_0123abc", L""),
                         [](const auto& info) {
                           // The first character of an empty key is its terminating null, which
                           // picks the second name.
                           return std::string(*info.param ? "withKey" : "withoutKey");
                         });

TEST_F(Upload, bodyIsTheArchiveByteForByte) {
  // more than two pieces, the last one short
  std::string bytes;
  // 3 * 65536 + 123 gives 196731 bytes. The largest product, 196730 * 7919, is about 1.56 billion
  // and still fits in an int.
  for (int i = 0; i < 3 * 65536 + 123; ++i) bytes += static_cast<char>((i * 7919) >> 3);
  std::wstring archive = freshFolder(L"archive") + L"\\known.zip";
  writeBytes(archive, bytes);
  // The model name consists of characters that need no escaping in a URL, so it must appear
  // unchanged in the query.
  ASSERT_TRUE(postArchive(archive, service_.url(), L"", L"a-b_c.d~e", editorUrl_, error_));
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine(), "POST /api/vimo/upload?name=a-b_c.d~e HTTP/1.1");
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(bytes.size()));
  // A plain comparison keeps nearly 200 KB of binary data out of the failure message.
  EXPECT_TRUE(requests[0].body == bytes);
  EXPECT_TRUE(fileExists(archive)) << "the caller deletes the archive";
}

// One answer of the service and what the caller must see of it. A delivered case expects an editor
// address and no error; a failed one expects an error text and no address.
struct AnswerCase {
  const char* name;
  std::string answer;  // answer.json
  unsigned status;
  bool delivered;
  std::wstring editorUrl;  // "=" means the service address itself
  std::wstring error;
};

// "http://e.example/aaa..." of length characters, and an answer that gives it as editorUrl.
std::wstring longEditorUrl(size_t length) {
  // The prefix has 17 characters, so a length of 8192 adds 8175 letters. The length must be at
  // least 17, or the unsigned subtraction wraps.
  std::wstring url = L"http://e.example/";
  return url + std::wstring(length - url.size(), L'a');
}
std::string editorAnswer(size_t length) {
  return R"({"status":200,"body":"{\"editorUrl\":\")" + utf8(longEditorUrl(length)) + R"(\"}"})";
}
std::string errorAnswer(const std::string& text) {
  return R"({"status":500,"body":"{\"error\":\")" + text + R"(\"}"})";
}

class UploadAnswer : public Upload, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UploadAnswer, givesTheEditorAddressOrTheServiceError) {
  const AnswerCase& c = GetParam();
  service_.answer(c.answer);
  const std::wstring url = service_.url(L"/");
  EXPECT_EQ(upload(url, L"vimo_sk_key"), c.delivered);
  // A delivered upload without a usable editorUrl falls back to the service address, so the user
  // still has a page to open.
  EXPECT_EQ(editorUrl_, c.editorUrl == L"=" ? url : c.editorUrl);
  EXPECT_EQ(error_, c.error);
  auto log = logMessages();
  // One status line is expected in success and failure alike, and nothing beside it, so the
  // service's own error text must not reach the log.
  EXPECT_EQ(log, std::vector<std::string>{"Cloud upload HTTP status = " + std::to_string(c.status)});
  EXPECT_TRUE(leftoverArchives().empty());
}

// The pairs mark the limits. 199 and 300 fail while 200, 201 and 204 deliver. An editorUrl of 8192
// characters is used and one of 8193 is dropped. An error text of 1000 characters stays whole, and
// one of 1500 becomes 999 characters plus the ellipsis, again 1000. Line feeds survive in error
// texts, while tabs, carriage returns, other control characters and bidi controls are removed; if
// nothing is left, the text with the HTTP code takes over.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadAnswer,
    ::testing::Values(
        AnswerCase{"created", R"({"status":201,"body":"{\"editorUrl\":\"https:\\/\\/e.example\\/m?id=1\"}"})",
                   201, true, L"https://e.example/m?id=1", L""},
        AnswerCase{"noEditorUrl", R"({"status":200,"body":"{\"id\":\"1\"}"})", 200, true, L"=", L""},
        AnswerCase{"emptyEditorUrl", R"({"status":200,"body":"{\"editorUrl\":\"\"}"})", 200, true,
                   L"=", L""},
        AnswerCase{"noBody", R"({"status":204})", 204, true, L"=", L""},
        // what the service answers must never make the browser start a program or open a file
        AnswerCase{"editorUrlIsAProgram", R"({"status":200,"body":"{\"editorUrl\":\"calc.exe\"}"})",
                   200, true, L"=", L""},
        AnswerCase{"editorUrlIsAFilePath",
                   R"({"status":200,"body":"{\"editorUrl\":\"C:\\\\Windows\\\\notepad.exe\"}"})",
                   200, true, L"=", L""},
        AnswerCase{"editorUrlIsAFileUrl",
                   R"({"status":200,"body":"{\"editorUrl\":\"file:\/\/\/C:\/x.exe\"}"})", 200,
                   true, L"=", L""},
        AnswerCase{"editorUrlWithoutHost", R"({"status":200,"body":"{\"editorUrl\":\"http:x\"}"})",
                   200, true, L"=", L""},
        // blanks, control characters and quotes would reach the shell as more than one address
        AnswerCase{"editorUrlWithABlank",
                   R"({"status":200,"body":"{\"editorUrl\":\"http://e.example/a b\"}"})", 200,
                   true, L"=", L""},
        AnswerCase{"editorUrlWithAQuote",
                   R"({"status":200,"body":"{\"editorUrl\":\"http://e.example/a\\\"-x\"}"})",
                   200, true, L"=", L""},
        AnswerCase{"editorUrlWithAControlCharacter",
                   R"({"status":200,"body":"{\"editorUrl\":\"http://e.example/a\u0001\"}"})",
                   200, true, L"=", L""},
        AnswerCase{"editorUrlWithDelete",
                   R"({"status":200,"body":"{\"editorUrl\":\"http://e.example/a\u007f\"}"})",
                   200, true, L"=", L""},
        AnswerCase{"editorUrlOfTheLongestLength", editorAnswer(8192), 200, true,
                   longEditorUrl(8192), L""},
        AnswerCase{"editorUrlTooLong", editorAnswer(8193), 200, true, L"=", L""},
        AnswerCase{"belowTwoHundred", R"({"status":199,"body":"{\"error\":\"слишком рано\"}"})",
                   199, false, L"", L"слишком рано"},
        AnswerCase{"threeHundred", R"({"status":300,"body":"{}"})", 300, false, L"",
                   L"Сервер вернул код HTTP 300"},
        AnswerCase{"statusZero", R"({"status":0,"body":""})", 0, false, L"",
                   L"Сервер вернул код HTTP 0"},
        AnswerCase{"serverErrorWithText",
                   R"({"status":401,"body":"{\"error\":\"Неверный API-ключ\"}"})", 401, false,
                   L"", L"Неверный API-ключ"},
        AnswerCase{"serverErrorWithoutText", R"({"status":500,"body":"Internal"})", 500, false,
                   L"", L"Сервер вернул код HTTP 500"},
        // a redirect is not followed, and its body is not the service's word on the upload
        AnswerCase{"redirect", R"({"status":302,"body":"{\"error\":\"moved\"}"})", 302, false,
                   L"", L"Сервер вернул код HTTP 302"},
        // what the failure boxes show of the service's own text
        AnswerCase{"errorTextCutAtTheLimit", errorAnswer(std::string(1500, 'x')), 500, false, L"",
                   std::wstring(999, L'x') + L"…"},
        AnswerCase{"errorTextOfTheLimit", errorAnswer(std::string(1000, 'x')), 500, false, L"",
                   std::wstring(1000, L'x')},
        AnswerCase{"errorTextWithoutControlCharacters",
                   R"({"status":500,"body":"{\"error\":\"A\tB\r\nC\u0007D\u007fE\u0085F\\nG\"}"})",
                   500, false, L"", L"AB\nCDEF\nG"},
        AnswerCase{"errorTextWithoutBidiControls",
                   errorAnswer(R"(a\u202ab\u202bc\u202cd\u202de\u202ef\u2066g\u2067h\u2068i\u2069j)"),
                   500, false, L"", L"abcdefghij"},
        AnswerCase{"errorTextOfControlsOnly", errorAnswer(R"(\u202e\u0007)"), 500, false, L"",
                   L"Сервер вернул код HTTP 500"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault in the connection itself, so there is no HTTP status to report and the error is a fixed
// text followed by the service address.
struct FaultCase {
  const char* name;
  std::string answer;  // empty: nothing listens on the port
  std::wstring errorPrefix;
};

class UploadFault : public Upload, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UploadFault, endsWithTheStepsTextAndLeavesNoArchive) {
  const FaultCase& c = GetParam();
  std::wstring url;
  if (c.answer.empty()) {
    // Nothing listens on this port, so the failure comes while connecting, and the export folder
    // can stay small.
    url = L"http://127.0.0.1:" + std::to_wstring(unusedPort());
  } else {
    service_.answer(c.answer);
    url = service_.url();
    // large enough that the reset arrives while the body is still being written
    writeBytes(folder_ + L"\\textures\\big.png", std::string(6 << 20, 'b'));
  }
  DWORD start = GetTickCount();
  EXPECT_FALSE(upload(url, L"vimo_sk_key", kShortTimeouts));
  // A generous bound over the short limits: it catches an upload that hangs, not one that is
  // merely slow.
  EXPECT_LT(GetTickCount() - start, 15000u);
  EXPECT_EQ(error_, c.errorPrefix + url);
  EXPECT_TRUE(editorUrl_.empty());
  EXPECT_TRUE(leftoverArchives().empty());
}

// A connection closed during the upload and an answer that comes too late share one text; only a
// failed connection has its own.
INSTANTIATE_TEST_SUITE_P(
    Faults, UploadFault,
    ::testing::Values(
        FaultCase{"connectionRefused", "", L"Не удалось соединиться с сервером "},
        FaultCase{"closedMidUpload", R"({"mode":"close_mid_upload"})",
                  L"Ошибка отправки архива на сервер "},
        FaultCase{"answerSlowerThanTheTimeOut", R"({"status":200,"delay_ms":4000})",
                  L"Ошибка отправки архива на сервер "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Upload, endlessAnswerBodyIsCutOffAtTheCap) {
  // The editor address is in the body the service is given, but the answer never ends, so waiting
  // for its end would never finish. The part read up to the cap has to be enough to find the
  // address.
  service_.answer(
      R"({"mode":"endless","status":200,"body":"{\"editorUrl\":\"http:\\/\\/127.0.0.1\\/m\\/2\"}"})");
  DWORD start = GetTickCount();
  // Reaching the cap is no failure: the status has already arrived as 200, so the upload counts as
  // delivered.
  EXPECT_TRUE(upload(service_.url(), L"", kShortTimeouts)) << utf8(error_);
  EXPECT_LT(GetTickCount() - start, 15000u);
  EXPECT_EQ(editorUrl_, L"http://127.0.0.1/m/2");
  EXPECT_TRUE(leftoverArchives().empty());
}

struct RefusalCase {
  const char* name;
  std::wstring url;
  std::wstring key;
  std::wstring error;
};

class UploadRefused : public Upload, public ::testing::WithParamInterface<RefusalCase> {};

// The checks on address and key come before any traffic. No recorded request and no status line in
// the log show that nothing went out, and no temporary archive may remain either.
TEST_P(UploadRefused, beforeAnythingIsSent) {
  const RefusalCase& c = GetParam();
  EXPECT_FALSE(upload(c.url, c.key, kShortTimeouts));
  EXPECT_EQ(error_, c.error);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(logMessages().empty());
  EXPECT_TRUE(leftoverArchives().empty());
}

// The last case has a host that merely begins with "localhost", so a prefix comparison would
// wrongly let the key through. Both key refusals quote the address and ask for https.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadRefused,
    ::testing::Values(
        RefusalCase{"notAnAddress", L"сервер без схемы", L"k",
                    L"Некорректный адрес сервера: сервер без схемы"},
        // the key would travel in the clear to another machine
        RefusalCase{"plainHttpToAnotherHostWithKey", L"http://192.0.2.7:8080/vimo", L"vimo_sk_1",
                    L"API-ключ нельзя передавать без шифрования на адрес "
                    L"http://192.0.2.7:8080/vimo. Укажите адрес сервера, начинающийся с https://."},
        RefusalCase{"hostThatOnlyContainsLocalhost", L"http://localhost.example.com", L"vimo_sk_1",
                    L"API-ключ нельзя передавать без шифрования на адрес "
                    L"http://localhost.example.com. Укажите адрес сервера, начинающийся с https://."}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the refusals above: the same kind of key over plain http is accepted when the
// host is this machine, in whatever case its name is written.
class UploadLocalHttpWithKey : public Upload,
                               public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(UploadLocalHttpWithKey, isAllowedOnThisMachine) {
  // A 201 without a body is enough for a delivery; the editor address then falls back to the
  // service address.
  service_.answer(R"({"status":201})");
  std::wstring url = std::wstring(L"http://") + GetParam() + L":" + std::to_wstring(service_.port());
  EXPECT_TRUE(upload(url, L"vimo_sk_1")) << utf8(error_);
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer vimo_sk_1");
}

INSTANTIATE_TEST_SUITE_P(Hosts, UploadLocalHttpWithKey,
                         ::testing::Values(L"127.0.0.1", L"localhost", L"LOCALHOST"),
                         [](const auto& info) {
                           std::string name = utf8(info.param);
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

struct HostCase {
  const char* host;
  bool local;
};

class LocalHostName : public ::testing::TestWithParam<HostCase> {};

// The hosts are plain ASCII, so widening them character by character is exact.
TEST_P(LocalHostName, onlyNamesOfThisMachineCount) {
  std::string host = GetParam().host;
  EXPECT_EQ(isLocalHostName(std::wstring(host.begin(), host.end())), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LocalHostName,
    ::testing::Values(HostCase{"localhost", true}, HostCase{"LocalHost", true},
                      HostCase{"127.0.0.1", true}, HostCase{"127.255.0.9", true},
                      HostCase{"::1", true}, HostCase{"[::1]", true},
                      HostCase{"localhost.example.com", false}, HostCase{"mylocalhost", false},
                      HostCase{"127.0.0.1.example.com", false}, HostCase{"128.0.0.1", false},
                      HostCase{"127.0.0", false}, HostCase{"127.0.0.256", false},
                      HostCase{"127..0.1", false}, HostCase{"", false}),
    [](const auto& info) {
      // The index keeps the names unique and not empty: "::1" gives "4__1", and the empty host
      // gives just "13".
      std::string name = std::to_string(info.index);
      // isalnum is undefined for negative values, which a plain char can have, hence the cast.
      for (char c : std::string(info.param.host)) name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(Upload, archiveOfFourGibibytesIsRefusedBeforeAnyRequest) {
  std::wstring archive = freshFolder(L"archive") + L"\\huge.zip";
  // 0x100000000 is 4294967296 bytes, one more than a 32-bit length can hold, and WinHTTP takes the
  // request's total length as a DWORD. A sparse file has that size without filling the disk.
  ASSERT_TRUE(makeSparseFile(archive, 0x100000000ULL));
  EXPECT_FALSE(postArchive(archive, service_.url(), L"", kModel, editorUrl_, error_));
  EXPECT_EQ(error_, L"Архив модели слишком большой для отправки: 4 ГБ или больше.");
  EXPECT_TRUE(service_.requests().empty());
  // postArchive leaves the archive to its caller, so the test removes the huge file itself.
  DeleteFileW(archive.c_str());
}

TEST_F(Upload, archiveEndingBeforeItsDeclaredSizeIsASendError) {
  // a kernel attribute file: its size says 4096 bytes, reading it gives only a few
  const std::wstring shortFile = L"Z:\\sys\\devices\\system\\cpu\\online";
  // Z: is the drive on which Wine usually shows the Unix file system. Without such a file there
  // the test is skipped, not failed.
  if (fileSize(shortFile) != 4096) GTEST_SKIP() << "no sysfs attribute file to read here";
  service_.answer(R"({"status":200})");
  // not by waiting for an answer that cannot come: the shortfall itself ends the upload
  const HttpTimeouts patient{2000, 2000, 2000, 30000};
  DWORD start = GetTickCount();
  EXPECT_FALSE(postArchive(shortFile, service_.url(), L"", kModel, editorUrl_, error_, patient));
  EXPECT_LT(GetTickCount() - start, 15000u);
  EXPECT_EQ(error_, L"Ошибка отправки архива на сервер " + service_.url());
}

TEST_F(Upload, archiveThatWasNeverWrittenCannotBeOpened) {
  // Tar reports failure and writes nothing. PowerShell writes nothing either but is given no
  // failing exit code, so the missing file is noticed only when the archive is opened.
  ScopedEnv tarExit(L"VIMO_STANDIN_TAR_EXIT", L"2");
  ScopedEnv tarNoArchive(L"VIMO_STANDIN_TAR_NO_ARCHIVE", L"1");
  ScopedEnv powerShellNoArchive(L"VIMO_STANDIN_POWERSHELL_NO_ARCHIVE", L"1");
  EXPECT_FALSE(upload(service_.url(), L""));
  EXPECT_EQ(error_, L"Не удалось открыть временный ZIP-архив.");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(Upload, packingFailureEndsTheDelivery) {
  // Here both packers exit with an error, so the failure is reported as one of packing and no
  // attempt is made to open an archive.
  ScopedEnv tarExit(L"VIMO_STANDIN_TAR_EXIT", L"2");
  ScopedEnv powerShellExit(L"VIMO_STANDIN_POWERSHELL_EXIT", L"1");
  EXPECT_FALSE(upload(service_.url(), L""));
  EXPECT_EQ(error_, L"Не удалось упаковать файлы модели в ZIP-архив.");
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(leftoverArchives().empty());
}

TEST_F(Upload, largeObjIsOptimizedBeforePacking) {
  const std::wstring optimizer = exeFolder() + L"\\vimo-opt.exe";
  ASSERT_TRUE(CopyFileW((exeFolder() + L"\\vimo-standin-optimizer.exe").c_str(),
                        optimizer.c_str(), FALSE));
  // 12582913 bytes is one byte more than 12 MiB (12 * 1048576 = 12582912), enough for the OBJ to
  // be treated as large.
  ASSERT_TRUE(makeSparseFile(folder_ + L"\\Дом 2.obj", 12582913ULL));
  service_.answer(R"({"status":201})");
  bool delivered = upload(service_.url(), L"");
  // Deleted before the ASSERT, which would leave the test on failure and let later uploads find
  // the optimizer.
  DeleteFileW(optimizer.c_str());
  ASSERT_TRUE(delivered) << utf8(error_);
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // the optimized OBJ travels, and the optimizer's temporary output does not
  EXPECT_EQ(requests[0].zip, kEntries);
  EXPECT_EQ(fileSize(folder_ + L"\\Дом 2.obj"), 28u);
}

}  // namespace
