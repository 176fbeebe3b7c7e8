// Uninstall pressed in the real window: what it removes, what it keeps, and its boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "account_files.h"
#include "installer_controls.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;

// Expected also when foreign files keep the plug-in folder in place: leaving them behind still
// counts as success.
const wchar_t kRemovedText[] = L"Плагин VIMO успешно удалён из PRO100.";

using InstallerWindowUninstall = InstallerWindowTest;

// Another account's profile beside this one's, as Windows keeps them side by side: Wine has
// one account, so the test makes the second profile's folders itself.
fs::path otherProfile() {
  // The four steps fit a settings folder such as Users\me\AppData\Roaming\VIMO: up to Roaming,
  // AppData, the profile me, then Users, which gives Users\vimo-other-account. A change in the
  // depth of the settings folder needs the same change here.
  return fs::path(accountSettingsFolder()).parent_path().parent_path().parent_path().parent_path() /
         L"vimo-other-account";
}

TEST_F(InstallerWindowUninstall, RemovesWhatInstallAndThePluginPutThereAndNothingElse) {
  const std::wstring host = makeHost(true);
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  installInto(host);
  // Both logs are written by hand after the install, so the uninstall has one to remove in the
  // plug-in folder and one in the account's own folder.
  writeBytes(pluginFolder + L"\\vimo.log", "[10:00:00.000] Execute clicked\r\n");
  writeBytes(accountLogPath(), "[10:00:00.000] Execute clicked\r\n");  // the plug-in's log
  ASSERT_TRUE(pathExists(accountSettingsPath())) << "the install left the account's settings";
  const fs::path other = otherProfile();
  // SetUp does not clear this folder, so a run that broke off before the last line of the test
  // could have left it behind.
  fs::remove_all(other);
  const fs::path otherIni = other / L"AppData\\Roaming\\VIMO\\vimo.ini";
  const fs::path otherLog = other / L"AppData\\Local\\VIMO\\vimo.log";
  fs::create_directories(otherIni.parent_path());
  fs::create_directories(otherLog.parent_path());
  writeBytes(otherIni.wstring(), "[service]\r\napi_key=theirs\r\n");
  writeBytes(otherLog.wstring(), "[10:00:00.000] Execute clicked\r\n");
  const std::wstring exported = exportFolder() + L"\\Кухня\\Кухня.obj";
  fs::create_directories(exportFolder() + L"\\Кухня");
  writeBytes(exported, "o kitchen\n");

  // The typed path ends in both kinds of separator. The uninstall must still find plugins\vimo
  // under it, while the checks below use the host path without them.
  SeenBox box = pressUninstall(host + L"\\/");
  EXPECT_EQ(box.title, kUninstallTitle);
  EXPECT_EQ(box.text, kRemovedText);
  EXPECT_TRUE(box.hasButton(IDOK));
  installer->answer(box, IDOK);

  EXPECT_EQ(status(), kRemovedStatus);
  EXPECT_FALSE(pathExists(pluginFolder));
  EXPECT_TRUE(fs::is_directory(host + L"\\plugins")) << "the plugins folder stays";
  // Comparing the whole set of names catches both a lost file and anything new left beside the
  // executable.
  EXPECT_EQ(namesIn(host), (std::set<std::wstring>{L"PRO100.exe", L"plugins"}));
  EXPECT_EQ(readBytes(exported), std::string("o kitchen\n")) << "exports are never touched";
  EXPECT_FALSE(pathExists(accountSettingsFolder())) << "the account's settings and their folder go";
  EXPECT_FALSE(pathExists(accountLogFolder())) << "the account's log and its folder go";
  // The contents are compared, not just the presence of the files, so emptying or rewriting the
  // other account's settings would fail too.
  EXPECT_EQ(readBytes(otherIni.wstring()), std::string("[service]\r\napi_key=theirs\r\n"));
  EXPECT_EQ(readBytes(otherLog.wstring()), std::string("[10:00:00.000] Execute clicked\r\n"));
  fs::remove_all(other);
}

// A file of the account's own in its VIMO folder keeps the folder.
TEST_F(InstallerWindowUninstall, KeepsTheAccountsVimoFolderWhileAFileOfItsOwnIsThere) {
  const std::wstring host = makeHost(true);
  installInto(host);
  const std::wstring own = accountSettingsFolder() + L"\\notes.txt";
  writeBytes(own, "mine");
  SeenBox box = pressUninstall(host);
  EXPECT_EQ(box.text, kRemovedText);
  installer->answer(box, IDOK);
  EXPECT_FALSE(pathExists(accountSettingsPath()));
  EXPECT_EQ(readBytes(own), std::string("mine"));
  // SetUp removes the VIMO folder with RemoveDirectoryW, which refuses a folder that is not empty.
  // A notes.txt left here would keep it and fail the next test that expects the folder gone.
  DeleteFileW(own.c_str());
}

// Plug-in folders prepared by hand: what is deleted, what stays, and success either way.
struct LeftoverCase {
  // Becomes the last part of the test's name through CaseName, so it must be unique in its table
  // and hold only letters, digits and underscores.
  const char* name;
  std::set<std::wstring> before;
  std::set<std::wstring> after;  // empty: the folder itself is gone
};

class InstallerWindowUninstallLeftovers : public InstallerWindowTest,
                                          public testing::WithParamInterface<LeftoverCase> {};

TEST_P(InstallerWindowUninstallLeftovers, DeletesTheFourFilesAndTheFolderWhenEmpty) {
  const LeftoverCase& c = GetParam();
  const std::wstring host = makeHost(true);
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  fs::create_directories(pluginFolder);
  // Each file holds a single "x", so nothing but its name can decide whether it is deleted.
  for (const std::wstring& name : c.before) writeBytes(pluginFolder + L"\\" + name, "x");

  SeenBox box = pressUninstall(host);
  EXPECT_EQ(box.title, kUninstallTitle);
  EXPECT_EQ(box.text, kRemovedText);
  installer->answer(box, IDOK);
  EXPECT_EQ(status(), kRemovedStatus);
  if (c.after.empty()) {
    EXPECT_FALSE(pathExists(pluginFolder));
  } else {
    EXPECT_EQ(namesIn(pluginFolder), c.after);
  }
  EXPECT_TRUE(fs::is_directory(host + L"\\plugins"));
}

// In the second row five files go in, the four known names are deleted and the user's note
// remains, so the folder stays. In the third, vimo.ini.bak stays although its name starts with
// vimo.ini: names must match in full.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallerWindowUninstallLeftovers,
    testing::Values(
        LeftoverCase{"OnlyThePlugin", {L"vimo.plg"}, {}},
        LeftoverCase{"AFileOfTheUsersOwn",
                     {L"vimo.plg", L"vimo.ini", L"vimo.log", L"vimo-opt.exe", L"мои заметки.txt"},
                     {L"мои заметки.txt"}},
        LeftoverCase{"AnOlderBackupStays", {L"vimo.plg", L"vimo.ini.bak"}, {L"vimo.ini.bak"}}),
    CaseName());

// The host running: vimo.plg held open without sharing, or loaded as the host loads it (then
// it may be renamed but not deleted, and a delete reports access denied as for a lack of rights).
struct HeldPluginCase {
  const char* name;
  // True maps the library with LoadLibraryExW, false opens it with CreateFileW. The error box and
  // the state afterwards must be the same for both.
  bool loaded;
};

class InstallerWindowUninstallHeld : public InstallerWindowTest,
                                     public testing::WithParamInterface<HeldPluginCase> {};

TEST_P(InstallerWindowUninstallHeld, ShowsTheCloseErrorThenSucceedsOnceReleased) {
  const HeldPluginCase& c = GetParam();
  const std::wstring host = makeHost(true);
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  const std::wstring library = pluginFolder + L"\\vimo.plg";
  installInto(host);
  // Adds a file that can be deleted, so the check after the failure shows that the others go even
  // when vimo.plg cannot.
  writeBytes(pluginFolder + L"\\vimo.log", "log\r\n");
  UniqueHandle holder;
  HMODULE loaded = nullptr;
  if (c.loaded) {
    // The flag maps the library without running its DllMain or loading its imports, so the file is
    // held while none of the plug-in's start-up code runs in the test program.
    loaded = LoadLibraryExW(library.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(loaded, nullptr);
  } else {
    // A share mode of 0 makes every other attempt to open the file, for deleting too, fail until
    // this handle is closed.
    holder.reset(CreateFileW(library.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.valid());
  }

  SeenBox error = pressUninstall(host);
  EXPECT_EQ(error.title, kUninstallTitle);
  EXPECT_EQ(error.text, L"Не удалось удалить vimo.plg — сначала закройте PRO100 7.");
  EXPECT_TRUE(error.hasButton(IDOK));
  installer->answer(error, IDOK);
  EXPECT_FALSE(installer->currentBox().has_value());
  // The text is still the one installInto left, since the failed uninstall must not announce a
  // removal.
  EXPECT_EQ(status(), kInstalledStatus) << "a failure leaves the status line";
  EXPECT_EQ(namesIn(pluginFolder), (std::set<std::wstring>{L"vimo.plg"}));

  // The release comes before the comparison because an unshared handle would also keep the test
  // itself from reading the file.
  holder.reset();
  if (loaded) FreeLibrary(loaded);
  EXPECT_TRUE(sameFileBytes(library, distFile(L"vimo.plg"))) << "put back whole";
  // Only vimo.plg is left by now, so this also shows that an uninstall can be repeated after a
  // partial one.
  SeenBox again = pressUninstall(host);
  EXPECT_EQ(again.text, kRemovedText);
  installer->answer(again, IDOK);
  EXPECT_FALSE(pathExists(pluginFolder));
  EXPECT_EQ(status(), kRemovedStatus);
}

INSTANTIATE_TEST_SUITE_P(Table, InstallerWindowUninstallHeld,
                         testing::Values(HeldPluginCase{"HeldOpenWithoutSharing", false},
                                         HeldPluginCase{"LoadedAsTheHostLoadsIt", true}),
                         CaseName());

// No plug-in folder under the typed host: the not-found box, and nothing is deleted.
struct NotFoundCase {
  const char* name;
  // A plain file called vimo stands where the folder would be. It counts as not found and must
  // keep its bytes.
  bool pluginFolderIsAFile;
  bool typeEmpty;
};

class InstallerWindowUninstallNotFound : public InstallerWindowTest,
                                         public testing::WithParamInterface<NotFoundCase> {};

TEST_P(InstallerWindowUninstallNotFound, SaysSoAndDeletesNothing) {
  const NotFoundCase& c = GetParam();
  const std::wstring host = makeHost(true);
  // The plugins folder exists in every case, so what the typed host lacks is the vimo folder
  // itself.
  fs::create_directories(host + L"\\plugins");
  if (c.pluginFolderIsAFile) writeBytes(host + L"\\plugins\\vimo", "a file");

  SeenBox box = pressUninstall(c.typeEmpty ? L"" : host);
  EXPECT_EQ(box.title, kUninstallTitle);
  EXPECT_EQ(box.text, L"Плагин VIMO в этой папке PRO100 не найден.");
  EXPECT_TRUE(box.hasButton(IDOK));
  installer->answer(box, IDOK);
  EXPECT_FALSE(installer->currentBox().has_value());
  EXPECT_EQ(status(), kInitialStatus);
  EXPECT_TRUE(pathExists(host + L"\\PRO100.exe"));
  if (c.pluginFolderIsAFile) {
    EXPECT_EQ(readBytes(host + L"\\plugins\\vimo"), std::string("a file"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerWindowUninstallNotFound,
    testing::Values(NotFoundCase{"NoPluginFolder", false, false},
                    NotFoundCase{"PluginFolderIsAFile", true, false},
                    // "\plugins\vimo" from the root of the current drive, which has none
                    NotFoundCase{"EmptyFolderField", false, true}),
    CaseName());

}  // namespace
