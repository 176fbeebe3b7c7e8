// jsonStringValue: the minimal scanner that reads "editorUrl" and "error" out of the answer.
#include <gtest/gtest.h>

#include "cloud_upload.h"

namespace {

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct ScanCase {
  const char* name;
  std::string body;
  std::string key;
  std::string expected;
};

class JsonStringValue : public ::testing::TestWithParam<ScanCase> {};

// A missing key and an empty value both give an empty string, so these cases cannot tell one from
// the other.
TEST_P(JsonStringValue, findsTheValue) {
  EXPECT_EQ(jsonStringValue(GetParam().body, GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonStringValue,
    ::testing::Values(
        ScanCase{"plain", R"({"editorUrl":"https://x.example/m/1"})", "editorUrl",
                 "https://x.example/m/1"},
        ScanCase{"escapedSlashes", R"({"editorUrl":"https:\/\/x.example\/m\/1"})", "editorUrl",
                 "https://x.example/m/1"},
        ScanCase{"blanksAroundColon", "{\"error\" :\t \"bad key\"}", "error", "bad key"},
        ScanCase{"missingKey", R"({"id":"7"})", "editorUrl", ""},
        ScanCase{"emptyBody", "", "error", ""},
        ScanCase{"bodyShorterThanNeedle", R"("err)", "error", ""},
        ScanCase{"emptyValue", R"({"editorUrl":""})", "editorUrl", ""},
        ScanCase{"noColon", R"({"error"})", "error", ""},
        ScanCase{"noQuoteAfterColon", R"({"error": 42})", "error", ""},
        ScanCase{"valueAtEndOfBody", R"({"error":")", "error", ""},
        // not a string: the scan runs on to the next quoted text after the colon
        ScanCase{"nullTakesNextString", R"({"editorUrl":null,"error":"x"})", "editorUrl",
                 "error"},
        ScanCase{"unterminatedRunsToEnd", R"({"error":"cut off)", "error", "cut off"},
        ScanCase{"escapedQuoteAndBackslash", R"({"error":"a\"b\\c"})", "error", "a\"b\\c"},
        ScanCase{"newlineEscape", R"({"error":"a\nb"})", "error", "a\nb"},
        ScanCase{"otherEscapesGiveTheLetter", R"({"error":"a\tb\u0041"})", "error", "atbu0041"},
        ScanCase{"trailingBackslashKept", "{\"error\":\"ab\\", "error", "ab\\"},
        ScanCase{"utf8Unchanged", "{\"error\":\"\xD0\x94\xD0\xBE\xD0\xBC\"}", "error",
                 "\xD0\x94\xD0\xBE\xD0\xBC"},
        ScanCase{"firstOccurrenceWins", R"({"error":"one","error":"two"})", "error", "one"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
