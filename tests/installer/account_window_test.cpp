// The installer run by an account without administrator rights against host folders owned by
// root, as a standard user meets a host under Program Files (laid out by run-account-tests.sh in
// the account's staging area).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "installer_controls.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;

// host folders of root's, laid out in the account's staging area by run-account-tests.sh
std::wstring hostsFolder(const std::wstring& name) {
  return accountArea() + L"\\hosts\\" + name + L"\\PRO100";
}

// Builds the full expected message: what failed, the folder on its own line, then the advice,
// ending in the action to repeat. The tests compare it exactly, so a change to the installer's
// wording must be made here as well.
std::wstring administratorText(const std::wstring& failure, const std::wstring& folder,
                               const std::wstring& retry) {
  return failure + L"\n" + folder +
         L"\n\nЭта папка требует прав администратора. Закройте установщик, щёлкните vimo-setup.exe "
         L"правой кнопкой мыши, выберите «Запуск от имени администратора» и повторите " + retry +
         L".";
}

// Starts the built installer for each test once it is proven that the account lacks the rights,
// and checks at the end that it closes with no box left open.
class AccountInstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    // run as root, Wine is refused nothing and these tests would prove nothing
    const std::wstring probe = L"C:\\Program Files\\vimo-rights-probe";
    UniqueHandle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    // Taken right after the attempt, before another API call can overwrite the last error.
    const DWORD error = GetLastError();
    if (file.valid()) {
      // The probe was opened without sharing, so it has to be closed before DeleteFileW can remove
      // it.
      file.reset();
      DeleteFileW(probe.c_str());
      FAIL() << "this account may write in Program Files: run through run-account-tests.sh";
    }
    // Only a refusal proves the precondition. A missing Program Files folder or a leftover probe
    // file also fails to open, but with a different error, and stops the test here.
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    std::error_code ignored;
    // An export folder left by an earlier run would spoil the later check that none was made. Its
    // absence is fine, so the error is ignored.
    fs::remove_all(exportFolder(), ignored);
    installer = std::make_unique<InstallerDriver>(distFile(L"vimo-setup.exe"));
    ASSERT_NE(installer->main(), nullptr) << "the installer's window did not appear";
  }
  void TearDown() override {
    // googletest calls TearDown even after a fatal failure in SetUp, when there may be no
    // installer or no window.
    if (!installer || !installer->main()) return;
    if (std::optional<SeenBox> left = installer->currentBox()) {
      ADD_FAILURE() << "a box was left open: " << testing::PrintToString(left->text);
      return;
    }
    EXPECT_EQ(installer->close(), 0u);
  }
  // Enters the host folder, clicks the button and returns the box that follows. With no box it
  // records a failure and returns an empty SeenBox, so the caller's comparisons fail instead of
  // reading an empty optional.
  SeenBox press(int button, const std::wstring& host) {
    installer->setText(kFolderField, host);
    installer->click(button);
    std::optional<SeenBox> box = installer->waitForBox();
    EXPECT_TRUE(box.has_value()) << "the button showed no box";
    return box.value_or(SeenBox{});
  }

  std::unique_ptr<InstallerDriver> installer;
};

// A host folder where plugins\vimo cannot be made, however far the making gets.
struct FirstInstallCase {
  const char* name;
  std::wstring host;
  // The names expected directly in the host folder after the refused installation.
  std::set<std::wstring> hostAfter;
};
// googletest uses this to show a parameter by name in its messages instead of dumping its bytes.
void PrintTo(const FirstInstallCase& c, std::ostream* out) { *out << c.name; }

class AccountFirstInstall : public AccountInstallerTest,
                            public testing::WithParamInterface<FirstInstallCase> {};

// Installs twice into a folder that refuses it and expects the same message each time, then checks
// that the status line, the host folder and the export folder show no trace of the attempts.
TEST_P(AccountFirstInstall, NamesAdministratorRightsAndLeavesNothingHalfMade) {
  const FirstInstallCase& c = GetParam();
  const std::wstring pluginFolder = c.host + L"\\plugins\\vimo";
  for (int attempt = 1; attempt <= 2; ++attempt) {  // the same answer again: no loop to close PRO100
    SCOPED_TRACE(attempt);
    SeenBox box = press(kInstallButton, c.host);
    EXPECT_EQ(box.title, kWriteErrorTitle);
    EXPECT_EQ(box.text, administratorText(L"Не удалось записать vimo.plg: нет прав на запись в папку",
                                          pluginFolder, L"установку"));
    EXPECT_TRUE(box.hasButton(IDOK));
    installer->answer(box, IDOK);
    // The answer must end the attempt: no second box, such as an offer to try again, may follow.
    EXPECT_FALSE(installer->currentBox().has_value());
  }
  EXPECT_EQ(installer->text(kStatusLine), kInitialStatus);
  // An exact comparison of names catches both a leftover "plugins" folder and the loss of
  // something that was there before.
  EXPECT_EQ(namesIn(c.host), c.hostAfter);
  EXPECT_FALSE(pathExists(pluginFolder));
  EXPECT_FALSE(pathExists(exportFolder()));
}

// The cases are refused at different depths: "plugins" cannot be made, "plugins" exists but takes
// no "vimo", or "plugins" can be made and "vimo" in it cannot. In the second case "plugins" was
// there beforehand and has to stay.
INSTANTIATE_TEST_SUITE_P(
    Table, AccountFirstInstall,
    testing::Values(
        FirstInstallCase{"ProgramFiles", L"C:\\Program Files\\PRO100", {L"PRO100.exe"}},
        FirstInstallCase{"RootsPluginsFolder", hostsFolder(L"RootsPluginsFolder"),
                         {L"PRO100.exe", L"plugins"}},
        // "plugins" is made, "vimo" in it refused: the made folder goes again
        FirstInstallCase{"HalfCreated", hostsFolder(L"HalfCreated"), {L"PRO100.exe"}}),
    CaseName());

// Tries to uninstall from a folder the account cannot change, and expects one explanation and an
// untouched installation.
TEST_F(AccountInstallerTest, UninstallWithoutTheRightToRemoveThePluginDeletesNothing) {
  const std::wstring host = L"C:\\Program Files\\Ecru\\PRO100";
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  const std::set<std::wstring> installed = {L"vimo-opt.exe", L"vimo.ini", L"vimo.log", L"vimo.plg"};
  // Checks the prepared layout first; with files already missing, the comparison after the attempt
  // would say nothing about the uninstaller.
  ASSERT_EQ(namesIn(pluginFolder), installed);

  SeenBox box = press(kUninstallButton, host);
  EXPECT_EQ(box.title, kUninstallTitle);
  EXPECT_EQ(box.text,
            administratorText(L"Не удалось удалить vimo.plg: нет прав на удаление файлов из папки",
                              pluginFolder, L"удаление"));
  EXPECT_TRUE(box.hasButton(IDOK));
  installer->answer(box, IDOK);
  EXPECT_FALSE(installer->currentBox().has_value());
  EXPECT_EQ(installer->text(kStatusLine), kInitialStatus);

  EXPECT_EQ(namesIn(pluginFolder), installed) << "nothing deleted, nothing left aside";
  // Names alone would not show a file that was emptied or written anew, so the contents are
  // compared too.
  EXPECT_EQ(readBytes(pluginFolder + L"\\vimo.ini"), std::string("[service]\r\napi_key=kept\r\n"));
  EXPECT_EQ(readBytes(pluginFolder + L"\\vimo.log"), std::string("[10:00:00.000] Execute clicked\r\n"));
  // Holds only if the prepared folder received its vimo.plg from the same build that distFile
  // points to.
  EXPECT_TRUE(sameFileBytes(pluginFolder + L"\\vimo.plg", distFile(L"vimo.plg")));
}

}  // namespace
