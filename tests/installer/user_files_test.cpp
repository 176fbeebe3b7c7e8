// The settings file and the log as an install leaves them for the account that runs the host,
// with that account injected: Wine has one account, so the other one is a SID of our own.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <map>
#include <vector>

#include "file_rights.h"
#include "installed_message.h"
#include "key_protection.h"
#include "test_paths.h"
#include "user_files.h"

namespace {

const wchar_t kOtherAccount[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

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

Sid sidFromText(const wchar_t* text) {
  PSID sid = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidW(text, &sid));
  Sid bytes = sidBytes(sid);
  LocalFree(sid);
  return bytes;
}

std::wstring storedKey(const std::wstring& settingsFile) {
  wchar_t value[512] = {};
  GetPrivateProfileStringW(L"service", L"api_key", L"?", value, 512, settingsFile.c_str());
  return value;
}

TEST(InstallAccounts, UnderWineTheShellsOwnerIsTheInstallersOwnAccount) {
  const InstallAccounts accounts = installAccounts();
  EXPECT_EQ(accounts.installer, currentUser());
  EXPECT_EQ(accounts.interactive, currentUser());
  EXPECT_TRUE(accounts.sameAccount());
}

struct UserFilesCase {
  const char* name;
  bool otherInteractiveAccount;
  const wchar_t* typedKey;
  bool keyStored;
};
void PrintTo(const UserFilesCase& c, std::ostream* out) { *out << c.name; }

class UserFiles : public testing::TestWithParam<UserFilesCase> {};

TEST_P(UserFiles, RightsGoToTheInteractiveAccountAndItsKeyIsStoredOnlyWhenItIsTheInstallers) {
  const UserFilesCase& c = GetParam();
  const std::wstring folder =
      freshScratchFolder(L"user_files_" + std::wstring(c.name, c.name + strlen(c.name)));
  InstallAccounts accounts;
  accounts.installer = currentUser();
  accounts.interactive = c.otherInteractiveAccount ? sidFromText(kOtherAccount) : currentUser();
  int protections = 0;
  const KeyProtection protect = [&](const std::wstring& key) {
    ++protections;
    return protectApiKey(key);
  };
  std::map<std::wstring, std::vector<Ace>> applied;
  const DaclApplier record = [&](const std::wstring& path, ACL* dacl) {
    applied[path] = acesOf(dacl);
    return true;
  };

  const UserFilesWrite result = writeUserFiles(
      folder, SettingsFields{true, L"https://vimo.example", c.typedKey}, accounts, protect, record);

  EXPECT_EQ(result.settings, SettingsWrite::written);
  const std::wstring stored = storedKey(folder + L"\\vimo.ini");
  if (c.keyStored) {
    EXPECT_EQ(protections, 1);
    EXPECT_EQ(unprotectApiKey(stored), c.typedKey);
  } else {
    EXPECT_EQ(protections, 0) << "protected for an account that will never read it";
    EXPECT_EQ(stored, L"");
  }
  const bool keyLeft = *c.typedKey && !c.keyStored;
  EXPECT_EQ(result.keyLeftForFirstExport, keyLeft);
  EXPECT_EQ(installedText(L"C:\\PRO100\\plugins\\vimo", result.keyLeftForFirstExport),
            std::wstring(kInstalledHead) + (keyLeft ? kKeyNote : L"") + kGuideNote);

  EXPECT_EQ(readBytes(folder + L"\\vimo.log"), std::string());
  ASSERT_EQ(applied.size(), 2u);
  for (const wchar_t* name : {L"\\vimo.ini", L"\\vimo.log"}) {
    const std::vector<Ace>& aces = applied[folder + name];
    ASSERT_FALSE(aces.empty()) << testing::PrintToString(name);
    EXPECT_EQ(aces.front(), modifyEntryFor(accounts.interactive)) << testing::PrintToString(name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UserFiles,
    testing::Values(UserFilesCase{"SameAccountKeyTyped", false, L"vimo_sk_Ключ-42", true},
                    UserFilesCase{"OtherAccountKeyTyped", true, L"vimo_sk_Ключ-42", false},
                    UserFilesCase{"OtherAccountNoKey", true, L"", false}),
    [](const testing::TestParamInfo<UserFilesCase>& info) { return info.param.name; });

}  // namespace
