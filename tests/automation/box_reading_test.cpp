// How the worker reads a box: whether its text names the typed file, and the text and buttons of
// a classic message box and of a real task dialog, read from another thread as the worker does.
#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include <objbase.h>

#include "box_reading.h"
#include "save_dialog_boxes.h"
#include "test_dialogs.h"
#include "window_driver.h"

namespace {

struct NamesCase {
  const char* name;
  const wchar_t* text;
  bool names;
};
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class TextNamesFile : public testing::TestWithParam<NamesCase> {};

TEST_P(TextNamesFile, OfTheTypedPath) {
  EXPECT_EQ(textNamesFile(GetParam().text, L"C:\\VIMO_Экспорт\\Кухня\\Кухня.obj"), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextNamesFile,
    testing::Values(NamesCase{"FullPath", L"C:\\VIMO_Экспорт\\Кухня\\Кухня.obj уже существует.", true},
                    NamesCase{"FullPathInOtherCase", L"c:\\vimo_экспорт\\кухня\\КУХНЯ.OBJ уже существует.", true},
                    NamesCase{"NameInQuotes", L"«Кухня.obj» уже существует.\nЗаменить?", true},
                    NamesCase{"NameAtTheEndOfASentence", L"Заменить файл Кухня.obj.", true},
                    NamesCase{"NameWithTheExtensionHidden", L"Кухня уже существует.", true},
                    NamesCase{"SameNameInAnotherFolder", L"D:\\Свои\\Кухня.obj уже существует.", false},
                    NamesCase{"LongerName", L"Кухня2.obj уже существует.", false},
                    NamesCase{"NameWithAnotherExtension", L"Кухня.txt уже существует.", false},
                    NamesCase{"NameWithAnotherExtensionAdded", L"Кухня.obj.bak уже существует.", false},
                    NamesCase{"NameEndingALongerOne", L"Моя-Кухня.obj уже существует.", false},
                    NamesCase{"AnotherFile", L"Смета.obj уже существует.", false},
                    NamesCase{"NoFileAtAll", L"File already exists. Do you want to replace it?", false},
                    NamesCase{"Empty", L"", false}),
    [](const testing::TestParamInfo<NamesCase>& info) { return info.param.name; });

// COM for a test thread that reads boxes as the worker does.
struct ThreadCom {
  ThreadCom() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ThreadCom() { CoUninitialize(); }
};

struct FamilyBox {
  const char* name;
  standin::SaveDialogKind kind;
  bool yesNo;
};
void PrintTo(const FamilyBox& c, std::ostream* os) { *os << c.name; }

class BoxOfEitherFamily : public testing::TestWithParam<FamilyBox> {};

// The classic box is read from its static control, the task dialog (Wine's is built of windows)
// through Active Accessibility; its buttons are found and one is pressed.
TEST_P(BoxOfEitherFamily, IsReadAndAnswered) {
  const FamilyBox& c = GetParam();
  const standin::SaveDialogBox shown = standin::overwriteQuestion(c.kind, L"C:\\x\\Кухня.obj");
  BoxReading reading;
  bool pressed = false;
  std::thread hands([&] {
    ThreadCom com;
    HWND box = standin::waitForWindow(standin::findMessageBox, 10000);
    if (!box) return;
    Sleep(200);
    reading = readBox(box);
    pressed = pressBoxButton(box, reading, c.yesNo ? IDNO : IDOK);
    if (!pressed) PostMessageW(box, WM_CLOSE, 0, 0);
  });
  int answer = standin::showSaveDialogBox(c.kind, nullptr, shown, c.yesNo);
  hands.join();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(answer, c.yesNo ? IDNO : IDOK);
  EXPECT_EQ(reading.title, shown.title);
  EXPECT_EQ(reading.text, shown.text());
  EXPECT_EQ(reading.hasButton(IDYES), c.yesNo);
  EXPECT_EQ(reading.hasButton(IDNO), c.yesNo);
  EXPECT_EQ(reading.hasButton(IDOK), !c.yesNo);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxOfEitherFamily,
    testing::Values(FamilyBox{"ClassicQuestion", standin::SaveDialogKind::Classic, true},
                    FamilyBox{"ClassicError", standin::SaveDialogKind::Classic, false},
                    FamilyBox{"TaskDialogQuestion", standin::SaveDialogKind::Item, true},
                    FamilyBox{"TaskDialogError", standin::SaveDialogKind::Item, false}),
    [](const testing::TestParamInfo<FamilyBox>& info) { return info.param.name; });

}  // namespace
