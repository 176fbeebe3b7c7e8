/*
 * Checks the text conversions with tables of input and expected output: UTF-16 to UTF-8 and back,
 * percent-encoding and JSON escaping. The valid vectors run in both directions. Ill-formed input
 * has separate one-way tests, because the replacement character cannot be turned back into what it
 * replaced.
 */
#include "text_encoding.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
  const char* name;
  std::wstring wide;
  std::string utf8;
};

class Utf8Conversion : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Conversion, convertsBothWays) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(toUtf8(c.wide), c.utf8);
  EXPECT_EQ(fromUtf8(c.utf8), c.wide);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Utf8Conversion,
    ::testing::Values(Utf8Case{"empty", L"", ""},
                      Utf8Case{"cyrillic", L"Дом", "\xD0\x94\xD0\xBE\xD0\xBC"},
                      Utf8Case{"ascii", L"C:\\a b", "C:\\a b"},
                      Utf8Case{"supplementary", L"\U0001F600", "\xF0\x9F\x98\x80"},
                      Utf8Case{"embeddedNul", std::wstring(L"a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Conversion, unpairedSurrogateBecomesReplacementCharacter) {
  // Half of a surrogate pair is no character by itself; it comes out as U+FFFD, which is EF BF BD
  // in UTF-8.
  EXPECT_EQ(toUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf8Conversion, illFormedByteBecomesReplacementCharacterAndRestSurvives) {
  EXPECT_EQ(fromUtf8("\xFF"), L"\uFFFD");
  // The literals are split because a hex escape takes every hex digit that follows: "\xFFb" would
  // be read as one escape.
  EXPECT_EQ(fromUtf8("a\xFF" "b"), L"a\uFFFD" L"b");
}

struct EscapeCase {
  const char* name;
  std::string in;
  std::wstring percent;
  std::string json;
};

// Feeds one input to both escapers, which work on UTF-8 bytes: Cyrillic letters become one %XX per
// byte in the URL form but pass through the JSON form unchanged.
class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, percentAndJson) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(percentEncode(c.in), c.percent);
  EXPECT_EQ(jsonEscape(c.in), c.json);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Escaping,
    ::testing::Values(
        EscapeCase{"cyrillicWithBlank", "\xD0\x94\xD0\xBE\xD0\xBC 2", L"%D0%94%D0%BE%D0%BC%202",
                   "\xD0\x94\xD0\xBE\xD0\xBC 2"},
        EscapeCase{"reservedCharacters", "x/y+z", L"x%2Fy%2Bz", "x/y+z"},
        EscapeCase{"unreservedStay", "a-b_c.d~e", L"a-b_c.d~e", "a-b_c.d~e"},
        EscapeCase{"percentAmpEquals", "%&=", L"%25%26%3D", "%&="},
        EscapeCase{"windowsPath", "C:\\a\\b", L"C%3A%5Ca%5Cb", "C:\\\\a\\\\b"},
        EscapeCase{"quoteTabNewlines", "q\"t\tn\nr\r", L"q%22t%09n%0Ar%0D", "q\\\"t\\tn\\nr\\r"},
        EscapeCase{"controlAndHighBytes", std::string("\x01\x7F\xFF", 3), L"%01%7F%FF",
                   std::string("\x01\x7F\xFF", 3)},
        EscapeCase{"empty", "", L"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
