// Which controls count as a confirm button, and which top-level windows the worker finds, on
// real windows.
#include <gtest/gtest.h>

#include <ostream>

#include "auto_confirm.h"
#include "obj_exporter.h"
#include "test_dialogs.h"

namespace {

// One row of the table below. The test builds a child window from it and compares the verdict of
// isConfirmButton with confirms. The name becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct ButtonCase {
  const char* name;
  const wchar_t* className;
  const wchar_t* caption;
  int id;
  bool visible;
  bool enabled;
  bool confirms;
};
// GoogleTest finds this by the argument's type and prints the row's name in a failure instead of
// its raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class ConfirmButton : public testing::TestWithParam<ButtonCase> {
 protected:
  void SetUp() override {
    // TButton and TCheckBox are not classes of Windows itself, so they must be registered before a
    // row creates one.
    standin::registerFormClasses();
    parent_ = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
  // Destroying the parent takes its child along, so the test does not destroy the child itself.
  void TearDown() override { DestroyWindow(parent_); }
  HWND parent_ = nullptr;
};

TEST_P(ConfirmButton, IsRecognised) {
  const ButtonCase& c = GetParam();
  // For a child window the menu argument carries the control id, which is how IDOK or IDCANCEL
  // reaches the control.
  HWND child = CreateWindowExW(0, c.className, c.caption,
                               WS_CHILD | (c.visible ? WS_VISIBLE : 0) | (c.enabled ? 0 : WS_DISABLED),
                               0, 0, 80, 24, parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)),
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(child);
  // Windows counts a child as visible only while its parent is shown too; without this the rows
  // with visible set would also test a hidden control.
  ShowWindow(parent_, SW_SHOWNOACTIVATE);
  EXPECT_EQ(isConfirmButton(child), c.confirms);
}

// The id and the caption qualify separately: "Save as" fails with id 0 and passes with IDOK. A
// caption must match as a whole, apart from case and the accelerator mark, so "OK " and
// "Export..." fail. Neither helps a control that is hidden, disabled or of another class.
INSTANTIATE_TEST_SUITE_P(
    Buttons, ConfirmButton,
    testing::Values(
        ButtonCase{"IdOk", L"Button", L"Готово", IDOK, true, true, true},
        ButtonCase{"LatinOk", L"Button", L"OK", 0, true, true, true},
        ButtonCase{"CyrillicOk", L"Button", L"ОК", 0, true, true, true},
        ButtonCase{"LowerCaseOk", L"Button", L"ok", 0, true, true, true},
        ButtonCase{"SaveWithAccelerator", L"Button", L"&Save", 0, true, true, true},
        ButtonCase{"CyrillicSaveWithAccelerator", L"Button", L"&Сохранить", 0, true, true, true},
        ButtonCase{"Export", L"Button", L"Export", 0, true, true, true},
        ButtonCase{"CyrillicExportMixedCase", L"Button", L"эКСПОРТ", 0, true, true, true},
        ButtonCase{"SaveAsIsNotSave", L"Button", L"Save as", 0, true, true, false},
        ButtonCase{"SaveAsWithIdOk", L"Button", L"Save as", IDOK, true, true, true},
        ButtonCase{"CaptionWithTrailingBlank", L"Button", L"OK ", 0, true, true, false},
        ButtonCase{"ExportWithDots", L"Button", L"Export...", 0, true, true, false},
        ButtonCase{"Cancel", L"Button", L"Отмена", IDCANCEL, true, true, false},
        ButtonCase{"HiddenIdOk", L"Button", L"OK", IDOK, false, true, false},
        ButtonCase{"DisabledSave", L"Button", L"Сохранить", 0, true, false, false},
        ButtonCase{"DisabledIdOk", L"Button", L"OK", IDOK, true, false, false},
        ButtonCase{"StaticIsNoButton", L"Static", L"OK", IDOK, true, true, false},
        ButtonCase{"EditIsNoButton", L"Edit", L"Save", 0, true, true, false},
        // the host's toolkit names its buttons TButton; its check boxes do not qualify
        ButtonCase{"ToolkitButton", L"TButton", L"&Экспорт", 0, true, true, true},
        ButtonCase{"ToolkitCheckBox", L"TCheckBox", L"OK", IDOK, true, true, false}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return info.param.name; });

HWND topLevel(const wchar_t* cls, bool visible) {
  return CreateWindowExW(0, cls, L"", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, 50, 50, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

TEST(FindProcessWindow, VisibleOwnWindowsByClassIgnoringCase) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VimoProbeWindow";
  RegisterClassW(&wc);
  EXPECT_EQ(findProcessWindow(L"VimoProbeWindow", nullptr), nullptr);
  HWND hiddenOne = topLevel(L"VimoProbeWindow", false);
  EXPECT_EQ(findProcessWindow(L"VimoProbeWindow", nullptr), nullptr);
  HWND first = topLevel(L"VimoProbeWindow", true);
  HWND second = topLevel(L"VimoProbeWindow", true);
  HWND found = findProcessWindow(L"vimoprobewindow", nullptr);
  // The test does not rely on the search order, so either visible window will do.
  EXPECT_TRUE(found == first || found == second);
  // The second argument is a window to pass over, so the search must now return the other one.
  HWND other = findProcessWindow(L"VIMOPROBEWINDOW", found);
  EXPECT_TRUE(other == first || other == second);
  EXPECT_NE(other, found);
  DestroyWindow(found);
  // The one visible window left is the one passed over, and the hidden one still does not count.
  EXPECT_EQ(findProcessWindow(L"VimoProbeWindow", other), nullptr);
  DestroyWindow(other);
  DestroyWindow(hiddenOne);
}

TEST(FindComboEdit, OnlyVisibleEditsInsideComboBoxes) {
  HWND dialog = createFileNameDialog();
  ASSERT_TRUE(dialog);
  HWND combo = GetDlgItem(dialog, 1148);
  HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr);
  ASSERT_TRUE(edit);
  EXPECT_EQ(findComboEdit(dialog), edit);
  ShowWindow(edit, SW_HIDE);
  EXPECT_EQ(findComboEdit(dialog), nullptr);
  DestroyWindow(dialog);
}

}  // namespace
