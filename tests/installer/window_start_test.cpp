// The installer's window as it comes up: the controls, their texts, the centring, the folder
// detection, Browse, and closing.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "installer_controls.h"
#include "main_window.h"
#include "vimo_build_config.h"
#include "window_fixture.h"

namespace {

// One row per child window of the installer. The rows carry no handle, so a row is matched to a
// control by its position in the list.
struct ExpectedControl {
  const wchar_t* className;
  DWORD exStyle;
  DWORD style;
  std::wstring text;
  RECT rect;  // client coordinates of the main window
  // Plain labels share id 0, so the id alone cannot pick out a row's control.
  int id;
  bool heading;
};

// Row order is part of the expectation: it must follow the order in which the controls are
// stacked, first made first. A control added to the window needs its row at the same place here,
// or the rows after it are compared with the wrong controls.
std::vector<ExpectedControl> expectedControls() {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // ES_AUTOHSCROLL lets a single-line edit take text wider than its box; without it typing stops
  // at the right edge.
  const DWORD field = child | ES_AUTOHSCROLL;
  return {
      {L"Static", 0, child, L"Установка плагина VIMO для PRO100 7 (x64)", {20, 16, 500, 44}, 0, true},
      {L"Static", 0, child, L"Добавляет пункт «Файл → Экспорт → Отправить в VIMO...» в PRO100.",
       {20, 46, 500, 66}, 0, false},
      {L"Static", 0, child, L"Папка установленной PRO100 (где лежит PRO100.exe):", {20, 82, 480, 102},
       0, false},
      {L"Edit", WS_EX_CLIENTEDGE, field, L"", {20, 104, 405, 130}, kFolderField, false},
      {L"Button", 0, child, L"Обзор...", {412, 103, 500, 131}, kBrowseButton, false},
      {L"Static", 0, child, L"Адрес сервиса VIMO (облачный или локальный URL):", {20, 146, 480, 166},
       0, false},
      {L"Edit", WS_EX_CLIENTEDGE, field, VIMO_SERVICE_PUBLIC_URL, {20, 168, 500, 194},
       kServiceField, false},
      {L"Static", 0, child, L"API-ключ аккаунта (скопируйте из Личного кабинета VIMO):",
       {20, 208, 480, 228}, 0, false},
      {L"Edit", WS_EX_CLIENTEDGE, field | ES_PASSWORD, L"", {20, 230, 500, 256}, kApiKeyField, false},
      {L"Button", 0, child | BS_AUTOCHECKBOX,
       L"Экспорт в 1 клик (автоматически подтверждать окно параметров OBJ)", {20, 270, 500, 292},
       kOneClickCheckbox, false},
      {L"Static", 0, child, kInitialStatus, {20, 306, 500, 326}, kStatusLine, false},
      {L"Button", 0, child | BS_DEFPUSHBUTTON, L"Установить плагин VIMO", {20, 340, 270, 376},
       kInstallButton, false},
      {L"Button", 0, child, L"Удалить плагин", {350, 340, 500, 376}, kUninstallButton, false},
  };
}

// The buffer starts zeroed, so a failed call yields an empty string, which matches no expected
// class. Names beyond 63 characters would be cut.
std::wstring classOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

using InstallerWindowStart = InstallerWindowTest;

TEST_F(InstallerWindowStart, ShowsTheControlsInOrderWithTheirTextsPlacesAndStyles) {
  const std::vector<ExpectedControl> expected = expectedControls();
  HWND child = GetWindow(installer->main(), GW_CHILD);  // the first made is on top
  for (const ExpectedControl& e : expected) {
    // A fatal check, because the calls below need a real handle. It fires when the window has
    // fewer children than the table has rows.
    ASSERT_NE(child, nullptr) << "missing control " << testing::PrintToString(e.text);
    SCOPED_TRACE(testing::PrintToString(e.text));
    EXPECT_EQ(classOf(child), e.className);
    EXPECT_EQ(GetDlgCtrlID(child), e.id);
    // The whole style word is compared, not a mask, so an unexpected extra bit such as WS_TABSTOP
    // fails just as a missing one does.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE)), e.style);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(child, GWL_EXSTYLE)), e.exStyle);
    EXPECT_EQ(installer->text(child), e.text);
    RECT r;
    GetWindowRect(child, &r);
    // GetWindowRect answers in screen coordinates, while the table holds client ones. A RECT is
    // laid out as two POINTs, hence the cast and the count of 2; a null source window means the
    // screen.
    MapWindowPoints(nullptr, installer->main(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, e.rect.left);
    EXPECT_EQ(r.top, e.rect.top);
    EXPECT_EQ(r.right, e.rect.right);
    EXPECT_EQ(r.bottom, e.rect.bottom);
    child = GetWindow(child, GW_HWNDNEXT);
  }
  // After one step per row the walk must have run out of siblings.
  EXPECT_EQ(child, nullptr) << "an extra control";
  EXPECT_EQ(SendMessageW(installer->control(kOneClickCheckbox), BM_GETCHECK, 0, 0), BST_CHECKED);
}

// Wine hands no font handle to another process, so the fonts are looked at on a window made
// here, in the test's own process.
TEST(InstallerWindowFonts, HeadingAndBodyFontsAsDesigned) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  registerMainWindowClass(self);
  HWND window = createMainWindow(self);
  ASSERT_NE(window, nullptr);
  LOGFONTW heading = {}, body = {};
  HFONT bodyFont = nullptr;
  int controls = 0;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    // WM_GETFONT returns null for a control still on the system font, so this catches one that was
    // never given a font.
    ASSERT_NE(font, nullptr);
    // The first child is the heading, as in the first row of expectedControls(); the later ones
    // count as body text.
    if (controls++ == 0) {
      GetObjectW(font, sizeof heading, &heading);
    } else {
      if (!bodyFont) bodyFont = font;
      // Handles are compared, so a second font with identical attributes would fail too.
      EXPECT_EQ(font, bodyFont) << "every other control shares the body font";
    }
  }
  ASSERT_NE(bodyFont, nullptr);
  GetObjectW(bodyFont, sizeof body, &body);
  const struct {
    const LOGFONTW& font;
    // A negative lfHeight asks for character height without internal leading; a positive one would
    // mean the cell height.
    LONG height, weight;
  } expected[] = {{heading, -19, FW_SEMIBOLD}, {body, -14, FW_NORMAL}};
  for (const auto& e : expected) {
    EXPECT_EQ(e.font.lfHeight, e.height);
    EXPECT_EQ(e.font.lfWeight, e.weight);
    EXPECT_EQ(e.font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(e.font.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_EQ(e.font.lfPitchAndFamily, FF_SWISS);
    EXPECT_STREQ(e.font.lfFaceName, L"Segoe UI");
  }
  DestroyWindow(window);
}

TEST_F(InstallerWindowStart, IsAFixedSizeWindowCentredOnTheScreen) {
  HWND main = installer->main();
  EXPECT_EQ(installer->text(main), L"VIMO — Установщик плагина для PRO100 7");
  const DWORD style = static_cast<DWORD>(GetWindowLongW(main, GWL_STYLE));
  // WS_CAPTION is made of two bits, so the masked value is compared with the full mask; a non-zero
  // test would accept a bare border.
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u);
  RECT r;
  GetWindowRect(main, &r);
  EXPECT_EQ(r.right - r.left, 536);
  EXPECT_EQ(r.bottom - r.top, 430);
  // These are outer sizes, frame and caption included. On a 1024 by 768 screen the window lands at
  // (1024 - 536) / 2 = 244 and (768 - 430) / 2 = 169.
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 536) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 430) / 2);
}

// A host in the prefix's C: drive is found at start; a directory named like the executable is not.
struct DetectionCase {
  const char* name;
  bool makeHost;
  // Read only when makeHost is set.
  bool executableIsFolder;
  const wchar_t* folderField;
};

class InstallerWindowDetection : public testing::TestWithParam<DetectionCase> {
 protected:
  // Runs after a failed assertion as well, so the folder does not stay behind for tests that
  // expect an empty folder field.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(L"C:\\PRO100", ignored);
  }
};

TEST_P(InstallerWindowDetection, FolderFieldStartsWithTheDetectedHost) {
  const DetectionCase& c = GetParam();
  std::error_code ignored;
  // Clears what an interrupted run may have left; otherwise NoHost could find a host. The
  // error_code overload reports failure without throwing.
  std::filesystem::remove_all(L"C:\\PRO100", ignored);
  if (c.makeHost) {
    std::filesystem::create_directories(L"C:\\PRO100");
    if (c.executableIsFolder)
      std::filesystem::create_directories(L"C:\\PRO100\\PRO100.exe");
    else
      writeBytes(L"C:\\PRO100\\PRO100.exe", "MZ stand-in");
  }
  // Started only once the disk is prepared, because the field is filled from what is found at
  // start.
  InstallerDriver installer(distFile(L"vimo-setup.exe"));
  ASSERT_NE(installer.main(), nullptr);
  EXPECT_EQ(installer.text(kFolderField), c.folderField);
  EXPECT_EQ(installer.close(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerWindowDetection,
    testing::Values(DetectionCase{"NoHost", false, false, L""},
                    DetectionCase{"HostOnC", true, false, L"C:\\PRO100"},
                    DetectionCase{"ExecutableIsAFolder", true, true, L""}),
    CaseName());

// The folder browser opens at the top of the shell, the desktop; OK there picks its folder.
struct BrowseCase {
  const char* name;
  int button;
  bool expectDesktop;
};

// WithParamInterface adds only the parameter, since InstallerWindowTest already brings the gtest
// fixture base; TestWithParam would bring a second one.
class InstallerWindowBrowse : public InstallerWindowTest,
                              public testing::WithParamInterface<BrowseCase> {};

TEST_P(InstallerWindowBrowse, ReplacesTheWholeFolderFieldOnlyWhenAFolderIsChosen) {
  // Known text makes both outcomes visible: Cancel must leave it untouched, and OK must replace it
  // entirely, so appending the path would fail.
  installer->setText(kFolderField, L"Z:\\typed by hand");
  installer->click(kBrowseButton);
  std::optional<SeenBox> browser = installer->waitForBox();
  // Must stop the test here, as the empty optional would be dereferenced next.
  ASSERT_TRUE(browser.has_value()) << "the folder browser did not open";
  installer->answer(*browser, GetParam().button);
  wchar_t desktop[MAX_PATH] = {};
  // The expected path comes from the shell, since it depends on the user profile.
  // CSIDL_DESKTOPDIRECTORY names the folder on disk, not the virtual root.
  SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop);
  EXPECT_EQ(installer->text(kFolderField),
            GetParam().expectDesktop ? std::wstring(desktop) : std::wstring(L"Z:\\typed by hand"));
  // Neither answer may leave the browser open or bring up another box.
  EXPECT_FALSE(installer->currentBox().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerWindowBrowse,
    testing::Values(BrowseCase{"Cancelled", IDCANCEL, false}, BrowseCase{"Chosen", IDOK, true}),
    CaseName());

}  // namespace
