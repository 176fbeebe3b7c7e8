// The settings an install leaves, with the two account names injected: Wine has one account, so
// "another account" is a name of our own, and the account's settings file a scratch path.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "file_rights.h"
#include "inherited_rights.h"
#include "installed_message.h"
#include "key_protection.h"
#include "session_account.h"
#include "test_paths.h"
#include "user_files.h"

namespace {

// The folder named here must stay equal to the one the UserFiles test passes to installedText. The
// expected message is this head, the key note if a typed key was not saved, then the guide note.
const wchar_t kInstalledHead[] =
    L"Плагин VIMO успешно установлен в:\nC:\\PRO100\\plugins\\vimo\n\nПерезапустите PRO100 7 и "
    L"используйте:\nФайл → Экспорт → Отправить в VIMO...";
const wchar_t kKeyNote[] =
    L"\n\nAPI-ключ не сохранён: установщик запущен от имени другой учётной записи Windows, а "
    L"зашифровать ключ можно только для той, под которой вы работаете. Плагин попросит ввести "
    L"ключ при первом экспорте.";
const wchar_t kGuideNote[] =
    L"\n\nРуководство пользователя — файл guide.html, который поставляется вместе с "
    L"vimo-setup.exe. Откройте его двойным щелчком.";

// The default "<missing>" tells an absent entry from an empty one: comparing the result with L""
// passes only if the entry is there without a value.
std::wstring valueIn(const std::wstring& file, const wchar_t* key) {
  // Longer values are cut to 511 characters and a null, so a protected key has to fit in that to
  // be read back whole.
  wchar_t value[512] = {};
  GetPrivateProfileStringW(L"service", key, L"<missing>", value, 512, file.c_str());
  return value;
}

struct NamesCase {
  const char* name;
  AccountName session, installer;
  bool same;
};
// googletest finds this overload by the argument's type and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const NamesCase& c, std::ostream* out) { *out << c.name; }

class SessionAccountNames : public testing::TestWithParam<NamesCase> {};

TEST_P(SessionAccountNames, AreTheSameOnlyWhenBothAreReadAndMatch) {
  EXPECT_EQ(isSameAccount(GetParam().session, GetParam().installer), GetParam().same);
}

// Domain and user must both match, without regard to case: pc\анна equals PC\АННА, but PC\Анна is
// not OFFICE\Анна. Two unreadable names are equal as strings and still give false, because an
// unknown account must not pass for the session's own.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionAccountNames,
    testing::Values(
        NamesCase{"Same", {L"PC", L"Анна"}, {L"PC", L"Анна"}, true},
        NamesCase{"CaseDiffers", {L"pc", L"анна"}, {L"PC", L"АННА"}, true},
        // over-the-shoulder elevation: the administrator's password typed for Анна's session
        NamesCase{"OtherUser", {L"PC", L"Анна"}, {L"PC", L"Администратор"}, false},
        NamesCase{"DomainAccountOfTheSameName", {L"PC", L"Анна"}, {L"OFFICE", L"Анна"}, false},
        NamesCase{"SessionUnreadable", {L"", L""}, {L"PC", L"Анна"}, false},
        NamesCase{"InstallerUnreadable", {L"PC", L"Анна"}, {L"", L""}, false},
        NamesCase{"BothUnreadable", {L"", L""}, {L"", L""}, false}),
    [](const testing::TestParamInfo<NamesCase>& info) { return info.param.name; });

// Wine's session and token name one and the same account, read through the real calls.
TEST(SessionAccount, UnderWineTheSessionsUserIsTheInstallersOwnAccount) {
  const AccountName session = sessionAccount();
  const AccountName installer = installerAccount();
  // Empty names would make the comparison below false as well; checking them first tells a failed
  // read from two different accounts.
  EXPECT_FALSE(session.user.empty());
  EXPECT_FALSE(session.domain.empty());
  EXPECT_TRUE(isSameAccount(session, installer))
      << testing::PrintToString(session.domain + L"\\" + session.user) << " / "
      << testing::PrintToString(installer.domain + L"\\" + installer.user);
}

struct UserFilesCase {
  const char* name;
  AccountName session, installer;
  const wchar_t* typedKey;
  // Null and empty differ: L"" means the account's file is rewritten with no key, null means that
  // the file must not change by a single byte.
  const wchar_t* accountKeyAfter;  // null: the account's earlier key stays
};
void PrintTo(const UserFilesCase& c, std::ostream* out) { *out << c.name; }

class UserFiles : public testing::TestWithParam<UserFilesCase> {};

// The account's file holds what its settings dialog saved before; the plug-in folder an old
// version's log. The export folder goes into the Documents of the session's own account only.
TEST_P(UserFiles, MachineFileWithoutKeyAndTheKeyAndExportFolderOnlyForTheSessionsAccount) {
  const UserFilesCase& c = GetParam();
  // The same answer goes to writeUserFiles and makeExportFolder, so the settings and the export
  // folder follow one decision. An unreadable session counts as another account.
  const bool sessionAccount = isSameAccount(c.session, c.installer);
  const std::wstring folder =
      freshScratchFolder(L"user_files_" + std::wstring(c.name, c.name + strlen(c.name)));
  const std::wstring account = folder + L"\\profile\\VIMO\\vimo.ini";
  const std::wstring earlier = folder + L"\\earlier.ini";
  // CreateDirectoryW makes one level at a time, so profile has to exist before VIMO inside it.
  CreateDirectoryW((folder + L"\\profile").c_str(), nullptr);
  CreateDirectoryW((folder + L"\\profile\\VIMO").c_str(), nullptr);
  // These two bytes are the UTF-16 little-endian mark. WritePrivateProfileStringW keeps a file in
  // Unicode only if it already starts that way; otherwise it writes in the ANSI code page.
  writeBytes(account, "\xFF\xFE");
  WritePrivateProfileStringW(L"service", L"url", L"https://dialog.example", account.c_str());
  WritePrivateProfileStringW(L"service", L"api_key", protectApiKey(L"vimo_sk_dialog").c_str(),
                             account.c_str());
  // Taken after the seeding and before the call under test, so the other-account cases can compare
  // the file byte for byte.
  const std::optional<std::string> accountBefore = readBytes(account);
  writeBytes(folder + L"\\vimo.log", "[10:00:00.000] Execute clicked\r\n");
  int protections = 0;
  // Wraps the real protection and counts its calls, so the test sees whether a key was protected
  // at all and not only what ended up in the file.
  const KeyProtection protect = [&](const std::wstring& key) {
    ++protections;
    return protectApiKey(key);
  };

  const std::wstring documents = folder + L"\\Documents";
  CreateDirectoryW(documents.c_str(), nullptr);

  const UserFilesWrite result =
      writeUserFiles(folder, SettingsFields{true, L"https://vimo.example", c.typedKey},
                     sessionAccount, account, protect);
  makeExportFolder(documents, sessionAccount);

  // Leaving another account's file alone is not a failure: the result is written in all the rows.
  EXPECT_EQ(result.settings, SettingsWrite::written);
  EXPECT_EQ(valueIn(folder + L"\\vimo.ini", L"api_key"), L"") << "no key in the machine's file";
  EXPECT_EQ(valueIn(folder + L"\\vimo.ini", L"url"), L"https://vimo.example");
  EXPECT_FALSE(pathExists(folder + L"\\vimo.log")) << "the old log in the plug-in folder goes";
  if (c.accountKeyAfter) {
    // *c.typedKey is the first character of the key, zero for an empty field. A typed key is
    // protected exactly once, an empty one not at all.
    EXPECT_EQ(protections, *c.typedKey ? 1 : 0);
    EXPECT_EQ(unprotectApiKey(valueIn(account, L"api_key")), c.accountKeyAfter);
    EXPECT_EQ(valueIn(account, L"url"), L"https://vimo.example") << "the reinstall's field wins";
    // The mark must survive the rewrite, or later writes to the file would no longer be in
    // Unicode.
    EXPECT_EQ(readBytes(account)->substr(0, 2), "\xFF\xFE");
  } else {
    EXPECT_EQ(protections, 0) << "protected for an account that will never read it";
    EXPECT_EQ(readBytes(account), accountBefore) << "another account's file is not ours";
  }
  EXPECT_EQ(pathExists(documents + L"\\VIMO_Экспорт"), sessionAccount);
  // OtherAccountKeyTyped gives true and adds the key note. OtherAccountNoKey gives false: nothing
  // was typed, so there is nothing to tell the user about.
  const bool keyLeft = *c.typedKey && !sessionAccount;
  EXPECT_EQ(result.keyLeftForFirstExport, keyLeft);
  EXPECT_EQ(installedText(L"C:\\PRO100\\plugins\\vimo", result.keyLeftForFirstExport),
            std::wstring(kInstalledHead) + (keyLeft ? kKeyNote : L"") + kGuideNote);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UserFiles,
    testing::Values(UserFilesCase{"SessionAccountKeyTyped", {L"PC", L"Анна"}, {L"PC", L"Анна"},
                                  L"vimo_sk_Ключ-42", L"vimo_sk_Ключ-42"},
                    // the emptied field clears the key the dialog saved, as a reinstall always did
                    UserFilesCase{"SessionAccountNoKey", {L"pc", L"анна"}, {L"PC", L"АННА"}, L"", L""},
                    // over-the-shoulder elevation: the administrator's password typed for Анна
                    UserFilesCase{"OtherAccountKeyTyped", {L"PC", L"Анна"}, {L"PC", L"Администратор"},
                                  L"vimo_sk_Ключ-42", nullptr},
                    UserFilesCase{"OtherAccountNoKey", {L"PC", L"Анна"}, {L"PC", L"Администратор"},
                                  L"", nullptr},
                    UserFilesCase{"SessionUnreadable", {L"", L""}, {L"PC", L"Анна"}, L"", nullptr}),
    [](const testing::TestParamInfo<UserFilesCase>& info) { return info.param.name; });

// A profile folder the installer cannot write in (a file stands where the VIMO folder would be).
TEST(UserFilesAccountFile, ThatCannotBeWrittenIsReported) {
  // A file called VIMO makes it impossible to create a folder of that name or vimo.ini under it,
  // whatever rights the test runs with.
  const std::wstring folder = freshScratchFolder(L"user_files_account_refused");
  writeBytes(folder + L"\\VIMO", "a file");
  // The account flag is true and a key is typed, so the account's file really is attempted.
  const UserFilesWrite result =
      writeUserFiles(folder, SettingsFields{true, L"", L"vimo_sk_1"}, true,
                     folder + L"\\VIMO\\vimo.ini", protectApiKey);
  EXPECT_EQ(result.settings, SettingsWrite::accountFileFailed);
}

// Earlier installers gave the installing user Modify on both files; an update takes it back.
TEST(UserFilesOldGrants, AreTakenBackFromTheSettingsFile) {
  const std::wstring folder = freshScratchFolder(L"user_files_old_grants");
  if (!fileSecurityIsKept(folder)) GTEST_SKIP() << kSecurityNotKept;
  writeBytes(folder + L"\\vimo.ini", "old");
  // Gets no grant of its own, so its rights are the sample of what a file in this folder inherits.
  writeBytes(folder + L"\\vimo.plg", "library");
  ASSERT_TRUE(grantModify(folder + L"\\vimo.ini", currentUser()));
  // Without a grant in place first, the check for no explicit entries at the end would pass even
  // if nothing had been taken back.
  ASSERT_FALSE(explicitAces(folder + L"\\vimo.ini").empty());
  writeUserFiles(folder, SettingsFields{true, L"", L""}, true,
                 folder + L"\\profile\\VIMO\\vimo.ini", protectApiKey);
  EXPECT_TRUE(explicitAces(folder + L"\\vimo.ini").empty());
  // An empty access list has no explicit entries either; the comparison with vimo.plg shows that
  // the inherited ones are there.
  EXPECT_EQ(fileAces(folder + L"\\vimo.ini"), fileAces(folder + L"\\vimo.plg"));
}

TEST(InheritedRights, AMissingFileIsNotReset) {
  EXPECT_FALSE(resetToInheritedRights(freshScratchFolder(L"inherited_missing") + L"\\vimo.ini"));
}

}  // namespace
