// What the user is told after an upload, from what the service got: one row per way an answer
// can go, each through Wine's WinHTTP against the loopback service and run as the export
// command runs it, checked for the box (text and buttons), the log, the address the browser
// would open, whether a second upload is offered, and that nothing is left behind (the archive,
// the progress window, the delivering thread).
#include <gtest/gtest.h>
#include <windows.h>

#include "cloud_upload.h"
#include "delivery_support.h"
#include "export_command.h"
#include "upload_outcome.h"

namespace {

class UploadOutcomeTable : public UploadOutcomeTest, public ::testing::WithParamInterface<OutcomeCase> {
 protected:
  UploadOutcomeTable() : UploadOutcomeTest(L"upload outcome") {}
};

TEST_P(UploadOutcomeTable, tellsWhatTheServiceGot) {
  const OutcomeCase& c = GetParam();
  if (c.bigArchive) addBigTexture();
  service_.answer(c.answer);
  const std::wstring url = service_.url();
  UploadOutcome outcome = deliverAsTheCommandDoes(url, kOneSecondAnswer);
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u) << "one upload, never a second one on its own";
  expectTold(c, outcome, url, requests[0].body.size());
}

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
  UploadOutcome outcome = deliverAsTheCommandDoes(url, kOneSecondAnswer);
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
