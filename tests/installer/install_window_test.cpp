// Install pressed in the real window: the files it writes, checked byte for byte, and every way
// it refuses or fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "account_files.h"
#include "installer_controls.h"
#include "file_rights.h"
#include "key_protection.h"
#include "module_handle.h"
#include "settings.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;

// Stops right after the equals sign of auto_confirm_options, so a test appends 0 or 1 and then the
// rest of the file. It is a std::wstring so that literals can be joined to it with +.
const std::wstring kSettingsHead =
    L"; Настройки плагина VIMO для PRO100 7 (x64)\r\n[plugin]\r\ncaption=Отправить в VIMO...\r\n"
    L"\r\n[export]\r\nauto_confirm_options=";

// The settings file as text; fails the test on anything but FF FE + UTF-16LE without NULs.
std::wstring settingsFileText(const std::wstring& path) {
  std::optional<std::string> bytes = readBytes(path);
  if (!bytes) {
    ADD_FAILURE() << "no settings file";
    return {};
  }
  // These are EXPECT because ASSERT cannot be used in a function that returns a value. The code
  // below therefore has to bear a short or odd file: substr(0, 2) is valid from length 0 up, and
  // the loop leaves a lone last byte unread.
  EXPECT_GE(bytes->size(), 2u);
  EXPECT_EQ(bytes->substr(0, 2), std::string("\xFF\xFE"));
  EXPECT_EQ(bytes->size() % 2, 0u);
  std::wstring text;
  for (size_t i = 2; i + 1 < bytes->size(); i += 2) {
    // Low byte first: 1E 04 becomes 0x041E, the letter О. The casts to unsigned char keep a byte
    // of 0x80 or more from being sign-extended: AB 00 must give 0x00AB, not 0xFFAB.
    text += static_cast<wchar_t>(static_cast<unsigned char>((*bytes)[i]) |
                                 (static_cast<unsigned char>((*bytes)[i + 1]) << 8));
  }
  EXPECT_EQ(text.find(L'\0'), std::wstring::npos) << "a NUL code unit in the settings file";
  return text;
}

// What the plug-in's own reader sees in a folder: the reader looks beside its module, so the
// installed vimo.plg is mapped (its code never runs) and taken as that module.
struct PluginView {
  std::wstring apiKey, url, caption;
  int autoConfirm;
};
PluginView readAsPlugin(const std::wstring& pluginFolder) {
  // Mapped without DllMain being called or its imports loaded, yet the handle still has the file's
  // real path, which a search beside the module needs.
  HMODULE installed = LoadLibraryExW((pluginFolder + L"\\vimo.plg").c_str(), nullptr,
                                     DONT_RESOLVE_DLL_REFERENCES);
  EXPECT_NE(installed, nullptr);
  setPluginModule(installed);
  // The defaults are values that no install here writes, so a missing key shows up as ? or -1 and
  // cannot pass for an empty key or a flag of 0.
  PluginView view{readSetting(L"service", L"api_key", L"?"), readSetting(L"service", L"url", L"?"),
                  readSetting(L"plugin", L"caption", L"?"),
                  readSettingInt(L"export", L"auto_confirm_options", -1)};
  // Cleared before the library is unloaded, so the reader is not left with the handle of a module
  // that is gone.
  setPluginModule(nullptr);
  if (installed) FreeLibrary(installed);
  return view;
}

struct InstallCase {
  const char* name;
  const wchar_t* folderSuffix;  // typed after the host folder
  bool untickOneClick;
  const wchar_t* address;
  const wchar_t* apiKey;
  const wchar_t* expectedFlag;
  const wchar_t* expectedUrl;
};

class InstallerWindowInstall : public InstallerWindowTest,
                               public testing::WithParamInterface<InstallCase> {};

TEST_P(InstallerWindowInstall, WritesThePluginOptimizerSettingsAndExportFolder) {
  const InstallCase& c = GetParam();
  const std::wstring host = makeHost(true);
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  installer->setText(kServiceField, c.address);
  installer->setText(kApiKeyField, c.apiKey);
  if (c.untickOneClick) installer->click(kOneClickCheckbox);

  SeenBox box = pressInstall(host + c.folderSuffix);
  EXPECT_EQ(box.title, kInstalledTitle);
  EXPECT_EQ(box.text, installedText(pluginFolder)) << "trailing separators are trimmed";
  EXPECT_TRUE(box.hasButton(IDOK));
  installer->answer(box, IDOK);
  EXPECT_EQ(status(), kInstalledStatus);

  EXPECT_TRUE(sameFileBytes(pluginFolder + L"\\vimo.plg", distFile(L"vimo.plg")));
  EXPECT_TRUE(sameFileBytes(pluginFolder + L"\\vimo-opt.exe", distFile(L"vimo-opt.exe")));
  EXPECT_EQ(settingsFileText(pluginFolder + L"\\vimo.ini"),
            kSettingsHead + c.expectedFlag + L"\r\noutput_root=\r\n\r\n[service]\r\nurl=" +
                c.expectedUrl + L"\r\napi_key=\r\n")
      << "the machine's file holds no key";
  EXPECT_EQ(namesIn(pluginFolder),
            (std::set<std::wstring>{L"vimo.plg", L"vimo-opt.exe", L"vimo.ini"}));

  // the installer runs as the session's account here: address and key go into its own file
  const std::wstring account = settingsFileText(accountSettingsPath());
  const std::wstring beforeKey = L"[service]\r\nurl=" + std::wstring(c.expectedUrl) + L"\r\napi_key=";
  ASSERT_EQ(account.substr(0, beforeKey.size()), beforeKey);
  ASSERT_GE(account.size(), beforeKey.size() + 2);
  const std::wstring stored = account.substr(beforeKey.size(), account.size() - beforeKey.size() - 2);
  EXPECT_EQ(stored.find_first_of(L"\r\n"), std::wstring::npos) << "one line for the key";
  EXPECT_EQ(unprotectApiKey(stored), c.apiKey);
  if (*c.apiKey) {
    EXPECT_EQ(stored.find(c.apiKey), std::wstring::npos) << "key in the clear";
  }

  const PluginView view = readAsPlugin(pluginFolder);
  EXPECT_EQ(view.apiKey, c.apiKey);
  EXPECT_EQ(view.url, c.expectedUrl);
  EXPECT_EQ(view.caption, L"Отправить в VIMO...");
  EXPECT_EQ(view.autoConfirm, c.expectedFlag == std::wstring(L"1") ? 1 : 0);

  EXPECT_TRUE(fs::is_directory(exportFolder()));
}

// The first case puts Cyrillic in both the address and the key and clears the one-click box, which
// starts ticked, so the flag is 0. The second leaves the box alone and empties both fields, so the
// flag is 1 and the default address is saved.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallerWindowInstall,
    testing::Values(
        InstallCase{"TypedValuesAndTrailingBackslashes", L"\\\\\\", true,
                    L"https://облако.example/путь", L"vimo_sk_Ключ-42", L"0",
                    L"https://облако.example/путь"},
        InstallCase{"EmptiedAddressMixedSeparators", L"/\\/", false, L"", L"", L"1",
                    L"http://localhost:8765"}),
    CaseName());

// Folder fields that do not name an existing folder: a warning, and nothing is made anywhere.
struct RefusedFolderCase {
  const char* name;
  const wchar_t* relative;  // under the scratch folder; null: typed as it stands
  const wchar_t* typed;
};

class InstallerWindowRefusedFolder : public InstallerWindowTest,
                                     public testing::WithParamInterface<RefusedFolderCase> {};

TEST_P(InstallerWindowRefusedFolder, WarnsAndWritesNothing) {
  const RefusedFolderCase& c = GetParam();
  // Made in every case, so one entry is expected in the scratch folder at the end and a second one
  // would be something the installer made.
  writeBytes(scratch + L"\\a-file", "not a folder");
  const std::wstring typed = c.relative ? scratch + c.relative : std::wstring(c.typed);
  SeenBox box = pressInstall(typed);
  EXPECT_EQ(box.title, kInstallTitle);
  EXPECT_EQ(box.text, L"Укажите существующую папку с установленной PRO100 7.");
  EXPECT_TRUE(box.hasButton(IDOK));
  installer->answer(box, IDOK);
  // answer has waited until the installer takes messages again, so a second box would already be
  // visible here.
  EXPECT_FALSE(installer->currentBox().has_value());
  EXPECT_EQ(status(), kInitialStatus);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 1);
  EXPECT_FALSE(pathExists(exportFolder()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerWindowRefusedFolder,
    testing::Values(RefusedFolderCase{"Empty", nullptr, L""},
                    RefusedFolderCase{"OnlySeparators", nullptr, L"\\/\\\\"},
                    RefusedFolderCase{"Missing", L"\\no-such-host", nullptr},
                    RefusedFolderCase{"AFile", L"\\a-file\\", nullptr}),
    CaseName());

// A folder without a usable PRO100.exe: the question, and the answer decides.
struct MissingExecutableCase {
  const char* name;
  bool executableIsFolder;
  int answer;
};

class InstallerWindowMissingExecutable : public InstallerWindowTest,
                                         public testing::WithParamInterface<MissingExecutableCase> {};

TEST_P(InstallerWindowMissingExecutable, AsksAndInstallsOnlyOnYes) {
  const MissingExecutableCase& c = GetParam();
  const std::wstring host = makeHost(false);
  // A folder called PRO100.exe must count as no executable, so the same question is expected for
  // it as for a missing file.
  if (c.executableIsFolder) fs::create_directories(host + L"\\PRO100.exe");
  SeenBox question = pressInstall(host);
  EXPECT_EQ(question.title, kInstallTitle);
  EXPECT_EQ(question.text,
            L"В выбранной папке не найден файл PRO100.exe.\n"
            L"Всё равно установить плагин в подпапку plugins\\vimo?");
  EXPECT_TRUE(question.hasButton(IDYES));
  EXPECT_TRUE(question.hasButton(IDNO));
  installer->answer(question, c.answer);

  // After No the installer is already back to waiting for messages, so one look is enough to see
  // that no box follows and no folder was made.
  if (c.answer == IDNO) {
    EXPECT_FALSE(installer->currentBox().has_value());
    EXPECT_FALSE(pathExists(host + L"\\plugins"));
    EXPECT_FALSE(pathExists(exportFolder()));
    EXPECT_EQ(status(), kInitialStatus);
    return;
  }
  std::optional<SeenBox> done = installer->waitForBox();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->title, kInstalledTitle);
  EXPECT_EQ(done->text, installedText(host + L"\\plugins\\vimo"));
  installer->answer(*done, IDOK);
  EXPECT_TRUE(sameFileBytes(host + L"\\plugins\\vimo\\vimo.plg", distFile(L"vimo.plg")));
  EXPECT_TRUE(pathExists(host + L"\\plugins\\vimo\\vimo.ini"));
  EXPECT_TRUE(fs::is_directory(exportFolder()));
  EXPECT_EQ(status(), kInstalledStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerWindowMissingExecutable,
    testing::Values(MissingExecutableCase{"MissingAnsweredNo", false, IDNO},
                    MissingExecutableCase{"MissingAnsweredYes", false, IDYES},
                    MissingExecutableCase{"FolderNamedLikeItAnsweredNo", true, IDNO},
                    MissingExecutableCase{"FolderNamedLikeItAnsweredYes", true, IDYES}),
    CaseName());

// A file of the plug-in folder held open without sharing, as a running host holds vimo.plg.
struct HeldFileCase {
  const char* name;
  const wchar_t* heldFile;
  const wchar_t* errorText;
  bool pluginWritten;
};

class InstallerWindowHeldFile : public InstallerWindowTest,
                                public testing::WithParamInterface<HeldFileCase> {};

TEST_P(InstallerWindowHeldFile, ShowsTheWriteErrorAndStops) {
  const HeldFileCase& c = GetParam();
  const std::wstring host = makeHost(true);
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  fs::create_directories(pluginFolder);
  const std::wstring held = pluginFolder + L"\\" + c.heldFile;
  writeBytes(held, "held by the host");
  // Share mode 0 makes other attempts to open the file for reading, writing or deleting fail with
  // a sharing violation while holder has it, even though this handle only reads.
  UniqueHandle holder(CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder.valid());

  SeenBox box = pressInstall(host);
  EXPECT_EQ(box.title, kWriteErrorTitle);
  EXPECT_EQ(box.text, std::wstring(c.errorText));
  EXPECT_TRUE(box.hasButton(IDOK));
  installer->answer(box, IDOK);
  EXPECT_FALSE(installer->currentBox().has_value());
  // Let go before the file is read back, since the exclusive handle would shut out readBytes as
  // well.
  holder.reset();

  // The old content must survive: a writer that emptied or deleted the file before failing would
  // show here.
  EXPECT_EQ(readBytes(held), std::string("held by the host"));
  EXPECT_EQ(status(), kInitialStatus);
  EXPECT_FALSE(pathExists(exportFolder()));
  // vimo.plg is written first and vimo.ini after it. Held at the first, the install must leave the
  // later files unmade; held at vimo.ini, the new vimo.plg stays and is not rolled back.
  if (c.pluginWritten) {
    EXPECT_TRUE(sameFileBytes(pluginFolder + L"\\vimo.plg", distFile(L"vimo.plg")));
  } else {
    EXPECT_FALSE(pathExists(pluginFolder + L"\\vimo-opt.exe"));
    EXPECT_FALSE(pathExists(pluginFolder + L"\\vimo.ini"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerWindowHeldFile,
    testing::Values(
        HeldFileCase{"Plugin", L"vimo.plg",
                     L"Не удалось записать vimo.plg!\nЗакройте PRO100 7 (если программа сейчас "
                     L"открыта) и повторите установку.",
                     false},
        // the user's address and key must not vanish behind a success message
        HeldFileCase{"Settings", L"vimo.ini",
                     L"Не удалось записать vimo.ini!\nЗакройте PRO100 7 (если программа сейчас "
                     L"открыта) и повторите установку.",
                     true}),
    CaseName());

// The cause of a failed write decides the box: a folder this user may not write in needs the
// installer started as administrator (a folder of the file's name is refused as access denied),
// unless it already runs elevated, when something else blocks the folder.
struct DeniedFileCase {
  const char* name;
  const wchar_t* blockedFile;
  bool pluginWritten;
  Elevation elevation;
};

class InstallerWindowDeniedFile : public InstallerWindowTest,
                                  public testing::WithParamInterface<DeniedFileCase> {
 protected:
  Elevation startAs() const override { return GetParam().elevation; }
};

TEST_P(InstallerWindowDeniedFile, NamesWhatToDoForTheInstallersRights) {
  const DeniedFileCase& c = GetParam();
  const std::wstring host = makeHost(true);
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  fs::create_directories(pluginFolder + L"\\" + c.blockedFile);

  SeenBox box = pressInstall(host);
  EXPECT_EQ(box.title, kWriteErrorTitle);
  if (c.elevation == Elevation::elevated) {
    EXPECT_EQ(box.text, L"Не удалось записать файлы в папку " + pluginFolder +
                            L": доступ запрещён, хотя установщик запущен с правами "
                            L"администратора. Возможно, запись блокирует антивирус.");
  } else {
    EXPECT_EQ(box.text, L"Не удалось записать " + std::wstring(c.blockedFile) +
                            L": нет прав на запись в папку\n" + pluginFolder +
                            L"\n\nЭта папка требует прав администратора. Закройте установщик, "
                            L"щёлкните vimo-setup.exe правой кнопкой мыши, выберите «Запуск от "
                            L"имени администратора» и повторите установку.");
  }
  EXPECT_TRUE(box.hasButton(IDOK));
  installer->answer(box, IDOK);
  EXPECT_FALSE(installer->currentBox().has_value());
  EXPECT_EQ(status(), kInitialStatus);
  EXPECT_FALSE(pathExists(exportFolder()));
  EXPECT_EQ(pathExists(pluginFolder + L"\\vimo-opt.exe"), c.pluginWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerWindowDeniedFile,
    testing::Values(DeniedFileCase{"Plugin", L"vimo.plg", false, Elevation::limited},
                    DeniedFileCase{"Settings", L"vimo.ini", true, Elevation::limited},
                    DeniedFileCase{"PluginElevated", L"vimo.plg", false, Elevation::elevated},
                    DeniedFileCase{"SettingsElevated", L"vimo.ini", true, Elevation::elevated}),
    CaseName());

// The installer with Windows' data protection out of order: its provider library is switched off
// for vimo-setup.exe alone, so CryptProtectData really fails there.
class InstallerWindowWithoutProtection : public InstallerWindowTest {
 protected:
  // The override goes into the registry before the base SetUp, so that the installer meets it from
  // its start; a process that has already loaded the library would not be affected.
  void SetUp() override {
    RegSetKeyValueW(HKEY_CURRENT_USER, kOverrides, L"rsaenh", REG_SZ, L"", sizeof(wchar_t));
    InstallerWindowTest::SetUp();
  }
  // The reverse order: the base class finishes first, then the key goes, so later tests run a
  // normal installer. TearDown also runs after a failed assertion, so a failed test does not leave
  // the override behind.
  void TearDown() override {
    InstallerWindowTest::TearDown();
    RegDeleteTreeW(HKEY_CURRENT_USER, kOverrides);
  }
  static constexpr wchar_t kOverrides[] =
      L"Software\\Wine\\AppDefaults\\vimo-setup.exe\\DllOverrides";
};

// The same window is used twice: with a key the install must end without a vimo.ini, and with the
// field emptied it must succeed. The second run also shows that the refusal leaves the installer
// usable.
TEST_F(InstallerWindowWithoutProtection, AKeyThatCannotBeProtectedIsNotSaved) {
  const std::wstring host = makeHost(true);
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  installer->setText(kApiKeyField, L"vimo_sk_secret");
  SeenBox box = pressInstall(host);
  EXPECT_EQ(box.title, kInstallTitle);
  EXPECT_EQ(box.text,
            L"Не удалось зашифровать API-ключ для текущего пользователя Windows.\n"
            L"Файл настроек vimo.ini не записан, ключ не сохранён. Повторите установку.");
  EXPECT_TRUE(box.hasButton(IDOK));
  installer->answer(box, IDOK);
  EXPECT_FALSE(installer->currentBox().has_value());
  EXPECT_FALSE(pathExists(pluginFolder + L"\\vimo.ini"));
  EXPECT_EQ(status(), kInitialStatus);
  EXPECT_FALSE(pathExists(exportFolder()));

  // without a key there is nothing to protect
  installer->setText(kApiKeyField, L"");
  installInto(host);
  EXPECT_TRUE(pathExists(pluginFolder + L"\\vimo.ini"));
}

using InstallerWindowReinstall = InstallerWindowTest;

// An update over an earlier version's install, which gave the installing user Modify on the
// settings file and the log (kept only where the file system keeps access lists; not under
// Wine 8, which derives them from the Unix mode).
TEST_F(InstallerWindowReinstall, EachInstallReplacesTheFilesWholeAndTakesBackEarlierRights) {
  const std::wstring host = makeHost(true);
  const std::wstring pluginFolder = host + L"\\plugins\\vimo";
  fs::create_directories(pluginFolder);
  writeBytes(pluginFolder + L"\\vimo.plg", std::string(3 << 20, 'p'));  // longer than the real one
  writeBytes(pluginFolder + L"\\vimo.ini",
             "[export]\r\noutput_root=D:\\old\r\n[service]\r\nbridge_script=D:\\b.ps1\r\n");
  writeBytes(pluginFolder + L"\\vimo.log", "[10:00:00.000] Execute clicked\r\n");
  const bool rightsKept = fileSecurityIsKept(pluginFolder);
  if (rightsKept) {
    ASSERT_TRUE(grantModify(pluginFolder + L"\\vimo.ini", currentUser()));
  }

  installInto(host);
  EXPECT_FALSE(pathExists(pluginFolder + L"\\vimo.log")) << "the old log beside the plug-in goes";
  if (rightsKept) {
    EXPECT_TRUE(explicitAces(pluginFolder + L"\\vimo.ini").empty());
    EXPECT_EQ(fileAces(pluginFolder + L"\\vimo.ini"), fileAces(pluginFolder + L"\\vimo.plg"));
  }
  writeBytes(pluginFolder + L"\\vimo.log", "[10:00:00.000] Execute clicked\r\n");
  installer->setText(kServiceField, L"http://127.0.0.1:9000");
  installer->setText(kApiKeyField, L"");
  installer->click(kOneClickCheckbox);
  SeenBox second = pressInstall(host);
  EXPECT_EQ(second.title, kInstalledTitle);
  EXPECT_EQ(second.text, installedText(pluginFolder));
  installer->answer(second, IDOK);

  EXPECT_TRUE(sameFileBytes(pluginFolder + L"\\vimo.plg", distFile(L"vimo.plg")));
  EXPECT_TRUE(sameFileBytes(pluginFolder + L"\\vimo-opt.exe", distFile(L"vimo-opt.exe")));
  EXPECT_EQ(settingsFileText(pluginFolder + L"\\vimo.ini"),
            kSettingsHead + L"0\r\noutput_root=\r\n\r\n[service]\r\nurl=http://127.0.0.1:9000\r\n"
                            L"api_key=\r\n");
  EXPECT_FALSE(pathExists(pluginFolder + L"\\vimo.log"));
  EXPECT_EQ(settingsFileText(accountSettingsPath()),
            L"[service]\r\nurl=http://127.0.0.1:9000\r\napi_key=\r\n")
      << "the second install's fields win in the account's file too";
  EXPECT_EQ(status(), kInstalledStatus);
}

}  // namespace
