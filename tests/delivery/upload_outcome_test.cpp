// What the user is told after an upload, from what the service got: one row per way an answer
// can go, each through Wine's WinHTTP against the loopback service, checked for the box (text
// and buttons), the log, the address the browser would open, whether a second upload is
// offered, and that no archive is left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>

#include "cloud_upload.h"
#include "delivery_support.h"
#include "export_command.h"
#include "upload_export.h"

namespace {

constexpr HttpTimeouts kOneSecondAnswer{2000, 2000, 5000, 1000};

// Megabytes as the boxes count them, from the archive the service received.
std::wstring megabytes(size_t bytes) {
  wchar_t text[32];
  swprintf(text, 32, L"%.1f", bytes / (1024.0 * 1024.0));
  for (wchar_t* c = text; *c; ++c) {
    if (*c == L'.') *c = L',';
  }
  return text;
}

enum class Box { none, question, ok, unanswered };

struct OutcomeCase {
  const char* name;
  std::string answer;
  Box box;
  // the reason shown in the box ("=" the send error; a 413's size is appended by the test)
  std::wstring reason;
  // the log line, or its beginning when it ends in "…"
  std::string log;
  bool bigArchive = false;  // large enough that a reset lands in the middle of the body
};

class UploadOutcomeTable : public UploadExport, public ::testing::WithParamInterface<OutcomeCase> {
 protected:
  UploadOutcomeTable() : UploadExport(L"upload outcome") {}
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(service_.connect(reason)) << reason;
    service_.clear();
    UploadExport::SetUp();
  }
};

bool logHas(const std::vector<std::string>& log, const std::string& line) {
  const bool prefix = line.size() > 3 && line.compare(line.size() - 3, 3, "…") == 0;
  const std::string start = prefix ? line.substr(0, line.size() - 3) : line;
  for (const std::string& l : log) {
    if (prefix ? l.rfind(start, 0) == 0 : l == line) return true;
  }
  return false;
}

TEST_P(UploadOutcomeTable, tellsWhatTheServiceGot) {
  const OutcomeCase& c = GetParam();
  if (c.bigArchive) {
    std::string noise(8 << 20, '\0');
    unsigned state = 12345;
    for (char& b : noise) b = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
    writeBytes(folder_ + L"\\textures\\noise.png", noise);
  }
  service_.answer(c.answer);
  const std::wstring url = service_.url();
  UploadOutcome outcome = uploadModel(url, L"vimo_sk_key", folder_, kModel, kOneSecondAnswer, nullptr);
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u) << "one upload, never a second one on its own";
  auto log = logMessages();
  EXPECT_TRUE(logHas(log, c.log)) << c.log << "\nlog:\n" << ::testing::PrintToString(log);
  EXPECT_TRUE(leftoverArchives().empty());

  if (c.box == Box::none) {
    EXPECT_TRUE(outcome.delivered);
    // the body came too late to be read: the service's own address opens
    EXPECT_EQ(outcome.editorUrl, url);
    return;
  }
  EXPECT_FALSE(outcome.delivered);
  EXPECT_TRUE(outcome.editorUrl.empty()) << "the browser opens nothing";
  const UploadFailureBox box = uploadFailureBox(outcome, url);
  EXPECT_STREQ(box.title, L"VIMO — Облачная отправка");
  EXPECT_EQ(box.style & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
  // the settings and a second upload are offered only where they can help
  EXPECT_EQ((box.style & MB_TYPEMASK) == MB_YESNO, c.box == Box::question);
  if (c.box == Box::unanswered) {
    EXPECT_TRUE(outcome.unanswered);
    EXPECT_EQ(box.text, kUnansweredUploadText);
    return;
  }
  EXPECT_FALSE(outcome.unanswered);
  std::wstring reason = c.reason == L"=" ? L"Ошибка отправки архива на сервер " + url : c.reason;
  if (outcome.status == 413) {
    reason += megabytes(requests[0].body.size()) + L" МБ) больше, чем принимает сервер.";
  }
  EXPECT_EQ(box.text, c.box == Box::question ? uploadFailedText(reason, url)
                                             : uploadRefusedText(reason, url));
}

std::string statusAnswer(int status, const std::string& more = "") {
  return "{\"status\":" + std::to_string(status) + ",\"body\":\"<html>gateway</html>\"" + more + "}";
}

const std::wstring kKeyRefused = L"\nСервер не принял API-ключ.";
const std::wstring kLater = L"\nСервер VIMO временно недоступен. Повторите попытку позже.";

INSTANTIATE_TEST_SUITE_P(
    Answers, UploadOutcomeTable,
    ::testing::Values(
        OutcomeCase{"okWithTheBodyAfterTheDeadline",
                    R"({"status":200,"body_delay_ms":2500,"body":"{\"editorUrl\":\"http://e.example/m/1\"}"})",
                    Box::none, L"", "Cloud upload HTTP status = 200"},
        OutcomeCase{"resetAfterTheWholeBody", R"({"mode":"reset_after_body"})", Box::unanswered,
                    L"", "Cloud upload: archive sent, no answer (receive: WinHTTP error …"},
        OutcomeCase{"closedAfterTheWholeBody", R"({"mode":"close_after_body"})", Box::unanswered,
                    L"", "Cloud upload: archive sent, no answer (receive: WinHTTP error …"},
        OutcomeCase{"answerDeadlineAfterTheWholeBody", R"({"status":200,"delay_ms":3000})",
                    Box::unanswered, L"",
                    "Cloud upload: archive sent, no answer (receive: WinHTTP error …"},
        OutcomeCase{"unauthorized", statusAnswer(401), Box::question,
                    L"Сервер вернул код HTTP 401" + kKeyRefused, "Cloud upload HTTP status = 401"},
        OutcomeCase{"forbidden", statusAnswer(403), Box::question,
                    L"Сервер вернул код HTTP 403" + kKeyRefused, "Cloud upload HTTP status = 403"},
        OutcomeCase{"proxyWantsAPasswordBasicOnly",
                    statusAnswer(407, R"(,"headers":[["Proxy-Authenticate","Basic realm=\"office\""]])"),
                    Box::ok,
                    L"Сервер вернул код HTTP 407\nПрокси-сервер сети требует пароль. Обратитесь к "
                    L"администратору сети.",
                    "Cloud upload HTTP status = 407"},
        OutcomeCase{"archiveTooLarge", statusAnswer(413), Box::ok,
                    L"Сервер вернул код HTTP 413\nАрхив (", "Cloud upload HTTP status = 413"},
        OutcomeCase{"tooManyRequests", statusAnswer(429), Box::question,
                    L"Сервер вернул код HTTP 429" + kLater, "Cloud upload HTTP status = 429"},
        OutcomeCase{"serviceUnavailable", statusAnswer(503), Box::question,
                    L"Сервер вернул код HTTP 503" + kLater, "Cloud upload HTTP status = 503"},
        OutcomeCase{"otherStatusGetsNoSecondLine", statusAnswer(500), Box::question,
                    L"Сервер вернул код HTTP 500", "Cloud upload HTTP status = 500"},
        OutcomeCase{"resetInTheMiddleOfTheBody", R"({"mode":"close_mid_upload"})", Box::question,
                    L"=", "Cloud upload failed at write: WinHTTP error …", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A proxy that takes the user's Windows logon gets one more attempt with it; under Wine the
// logon itself cannot be shown, so the second refusal ends as the first would.
TEST_F(UploadOutcomeTable, proxyOfferingTheWindowsLogonIsTriedOnceMore) {
  service_.answer(statusAnswer(407, R"(,"headers":[["Proxy-Authenticate","NTLM"],["Proxy-Authenticate","Negotiate"]])"));
  const std::wstring url = service_.url();
  UploadOutcome outcome = uploadModel(url, L"vimo_sk_key", folder_, kModel, kOneSecondAnswer, nullptr);
  auto requests = service_.requests();
  // (Windows sends the second with a Proxy-Authorization of the user's logon; Wine without it)
  EXPECT_EQ(requests.size(), 2u) << "once more, and never a third time";
  for (const auto& r : requests) EXPECT_EQ(r.zip, kEntries) << "each attempt carries the whole archive";
  EXPECT_FALSE(outcome.delivered);
  EXPECT_EQ(outcome.status, 407u);
  EXPECT_EQ(uploadFailureBox(outcome, url).text,
            uploadRefusedText(L"Сервер вернул код HTTP 407\nПрокси-сервер сети требует пароль. "
                              L"Обратитесь к администратору сети.",
                              url));
  EXPECT_TRUE(leftoverArchives().empty());
}

}  // namespace
