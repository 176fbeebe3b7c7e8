/*
 * Starts a fresh vimo-setup.exe for each window test and works it as a user would: it fills the
 * folder field, presses a button and hands back the box that appears. SetUp clears the scratch
 * folder, the exports and the account's files before the start, because tests check those places
 * afterwards. A test must answer each box it gets: TearDown reports one left open, and otherwise
 * closes the window and expects exit code 0.
 */
#include "window_fixture.h"

#include <filesystem>

#include "account_files.h"
#include "installer_controls.h"

namespace {

// Without a window manager, Wine's X11 driver waits two seconds for every managed window that
// is hidden or destroyed. The installer's windows are left unmanaged, for this program only.
class UnmanagedInstallerWindows : public testing::Environment {
 public:
  void SetUp() override {
    // The size is in bytes and counts the ending null: "N" takes two wide characters.
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Managed", REG_SZ, L"N", 2 * sizeof(wchar_t));
  }
  // Deletes the program's whole key, one level above the driver key, so no empty parent stays
  // behind.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kAppKey); }

 private:
  static constexpr wchar_t kAppKey[] = L"Software\\Wine\\AppDefaults\\vimo-setup.exe";
  static constexpr wchar_t kKey[] = L"Software\\Wine\\AppDefaults\\vimo-setup.exe\\X11 Driver";
};

// The initialiser registers the environment before main runs; googletest then owns and deletes the
// object.
const testing::Environment* const kUnmanaged =
    testing::AddGlobalTestEnvironment(new UnmanagedInstallerWindows);

}  // namespace

std::wstring installedText(const std::wstring& pluginFolder) {
  return L"Плагин VIMO успешно установлен в:\n" + pluginFolder +
         L"\n\nПерезапустите PRO100 7 и используйте:\nФайл → Экспорт → Отправить в VIMO..."
         L"\n\nРуководство пользователя — файл guide.html, который поставляется вместе с "
         L"vimo-setup.exe. Откройте его двойным щелчком.";
}

std::wstring exportFolder() { return documentsFolder() + L"\\VIMO_Экспорт"; }

void InstallerWindowTest::SetUp() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have slashes in their names, as in Table/InstallerWindowUninstallHeld,
  // which would split the scratch path into nested folders.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  scratch = freshScratchFolder(std::wstring(name.begin(), name.end()));
  std::error_code ignored;
  std::filesystem::remove_all(exportFolder(), ignored);
  removeAccountFiles();
  RemoveDirectoryW(accountSettingsFolder().c_str());
  RemoveDirectoryW(accountLogFolder().c_str());
  installer = std::make_unique<InstallerDriver>(distFile(L"vimo-setup.exe"), startAs());
  ASSERT_NE(installer->main(), nullptr) << "the installer's window did not appear";
}

void InstallerWindowTest::TearDown() {
  // googletest calls TearDown even after a fatal failure in SetUp, so there may be no window to
  // close.
  if (!installer || !installer->main()) return;
  if (std::optional<SeenBox> left = installer->currentBox()) {
    ADD_FAILURE() << "a box was left open: " << testing::PrintToString(left->text);
    return;  // the driver ends the process
  }
  EXPECT_EQ(installer->close(), 0u) << "closing the window ends the program with 0";
}

std::wstring InstallerWindowTest::makeHost(bool withExecutable) {
  std::wstring host = scratch + L"\\PRO100";
  std::filesystem::create_directories(host);
  if (withExecutable) writeBytes(host + L"\\PRO100.exe", "MZ stand-in");
  return host;
}

SeenBox InstallerWindowTest::pressInstall(const std::wstring& folderField) {
  return pressWithFolder(kInstallButton, folderField);
}

SeenBox InstallerWindowTest::pressUninstall(const std::wstring& folderField) {
  return pressWithFolder(kUninstallButton, folderField);
}

SeenBox InstallerWindowTest::pressWithFolder(int button, const std::wstring& folderField) {
  installer->setText(kFolderField, folderField);
  installer->click(button);
  std::optional<SeenBox> box = installer->waitForBox();
  EXPECT_TRUE(box.has_value()) << "the button showed no box";
  // An empty box lets the caller carry on to its own checks, which then fail on the title or text.
  return box.value_or(SeenBox{});
}

void InstallerWindowTest::installInto(const std::wstring& host) {
  SeenBox box = pressInstall(host);
  // A fatal failure here leaves only installInto; the calling test goes on.
  ASSERT_EQ(box.title, kInstalledTitle) << testing::PrintToString(box.text);
  installer->answer(box, IDOK);
}

std::wstring InstallerWindowTest::status() const { return installer->text(kStatusLine); }
