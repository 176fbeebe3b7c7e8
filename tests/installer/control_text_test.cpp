// readControlText on real controls of Wine's user32.
#include <gtest/gtest.h>
#include <windows.h>

#include "control_text.h"

namespace {

// One control to create and the text it is given; the same text is expected back unchanged.
struct ControlTextCase {
  const wchar_t* className;
  DWORD style;
  std::wstring text;
};

class ReadControlText : public testing::TestWithParam<ControlTextCase> {};

TEST_P(ReadControlText, ReturnsTheWholeText) {
  const ControlTextCase& c = GetParam();
  // The style lacks WS_CHILD, so the control can be created without a parent window, and without
  // WS_VISIBLE it stays hidden.
  HWND control = CreateWindowExW(0, c.className, L"", c.style, 0, 0, 200, 30, nullptr, nullptr,
                                 nullptr, nullptr);
  // Must stop the test: a null window reads as empty text, so the case with empty text would pass
  // without any control.
  ASSERT_NE(control, nullptr);
  SetWindowTextW(control, c.text.c_str());
  EXPECT_EQ(readControlText(control), c.text);
  DestroyWindow(control);
}

// The path with spaces at both ends shows that reading does not trim; the STATIC case covers a
// control that is not an edit field.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadControlText,
    testing::Values(ControlTextCase{L"EDIT", ES_AUTOHSCROLL, L""},
                    ControlTextCase{L"EDIT", ES_AUTOHSCROLL, L"C:\\PRO100\\"},
                    ControlTextCase{L"EDIT", ES_AUTOHSCROLL, L"  Z:\\Мебель\\PRO100 7  "},
                    // longer than any fixed path buffer
                    ControlTextCase{L"EDIT", ES_AUTOHSCROLL, std::wstring(5000, L'ж')},
                    // a masked field still hands out what was typed
                    ControlTextCase{L"EDIT", ES_AUTOHSCROLL | ES_PASSWORD, L"vimo_sk_секрет"},
                    ControlTextCase{L"STATIC", 0, L"Статус: Плагин VIMO удалён."}));

TEST(ReadControlText, NoWindowGivesEmptyText) {
  EXPECT_EQ(readControlText(nullptr), L"");
}

}  // namespace
