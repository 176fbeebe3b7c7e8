#include "settings.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <shlobj.h>

#include <optional>
#include <ostream>
#include <vector>

#include "account_files.h"
#include "key_protection.h"
#include "module_handle.h"
#include "test_files.h"

namespace {

std::wstring knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(id, 0, nullptr, &path), S_OK);
  std::wstring folder = path ? path : L"";
  CoTaskMemFree(path);
  return folder;
}

// The test program stands in for the plug-in library: its folder is "the plug-in folder", and
// ini_ there holds the machine's defaults; account_ is this account's own file.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    setPluginModule(GetModuleHandleW(nullptr));
    ini_ = exeFolder() + L"\\vimo.ini";
    account_ = knownFolder(FOLDERID_RoamingAppData) + L"\\VIMO\\vimo.ini";
    DeleteFileW(ini_.c_str());
    removeAccountFiles();
    RemoveDirectoryW(accountSettingsFolder().c_str());
  }
  void TearDown() override {
    DeleteFileW(ini_.c_str());
    removeAccountFiles();
  }
  // The account's file with this text, its folder made when missing.
  void writeAccountFile(const std::wstring& text) {
    SHCreateDirectoryExW(nullptr, accountSettingsFolder().c_str(), nullptr);
    writeUtf16File(account_, text);
  }
  std::wstring ini_;
  std::wstring account_;
};

TEST_F(SettingsFile, theAccountsFileComesFirstThenTheOneBesideTheLibrary) {
  EXPECT_EQ(pluginFolder(), exeFolder());
  EXPECT_EQ(machineSettingsPath(), ini_);
  EXPECT_EQ(settingsPlaces(), (std::vector<std::wstring>{account_, ini_}));
}

// Without a file, the third argument of the read calls is what comes back, for text and numbers
// alike.
TEST_F(SettingsFile, missingFileGivesEveryDefault) {
  EXPECT_EQ(readSetting(L"plugin", L"caption", kDefaultCaption), L"Отправить в VIMO...");
  EXPECT_EQ(readSettingInt(L"export", L"auto_confirm_options", 1), 1);
  EXPECT_EQ(readSetting(L"service", L"url", kDefaultServiceUrl), L"http://localhost:8765");
  EXPECT_EQ(readSetting(L"service", L"api_key", L""), L"");
  EXPECT_EQ(readSetting(L"export", L"output_root", L""), L"");
}

TEST_F(SettingsFile, sectionAndKeyMatchWithoutCase) {
  writeUtf16File(ini_, L"[SERVICE]\r\nURL=https://example.test\r\n");
  EXPECT_EQ(readSetting(L"service", L"url", L"default"), L"https://example.test");
}

// The default stands in for a missing key only. A key that is present with nothing after the "="
// reads as an empty string, so a user can blank a value on purpose.
TEST_F(SettingsFile, presentEmptyValueIsNotTheDefault) {
  writeUtf16File(ini_, L"[plugin]\r\ncaption=\r\n[service]\r\nurl=\r\n");
  EXPECT_EQ(readSetting(L"plugin", L"caption", kDefaultCaption), L"");
  EXPECT_EQ(readSetting(L"service", L"url", kDefaultServiceUrl), L"");
}

TEST_F(SettingsFile, cyrillicValueFromUtf16File) {
  writeUtf16File(ini_, L"[plugin]\r\ncaption=Экспорт в облако\r\n");
  EXPECT_EQ(readSetting(L"plugin", L"caption", kDefaultCaption), L"Экспорт в облако");
}

// Of 1500 characters the first 1023 come back; the rest is dropped without an error.
TEST_F(SettingsFile, longValueIsCutTo1023Characters) {
  std::wstring value(1500, L'ж');
  writeUtf16File(ini_, L"[plugin]\r\ncaption=" + value + L"\r\n");
  EXPECT_EQ(readSetting(L"plugin", L"caption", kDefaultCaption), value.substr(0, 1023));
}

// One text for the settings file and whether the option must count as switched on.
struct ConfirmCase {
  const char* name;
  const wchar_t* fileText;  // null: no file
  bool on;
};

class AutoConfirmOption : public SettingsFile, public ::testing::WithParamInterface<ConfirmCase> {};

// The default passed is 1, so a missing key or file reads as on. Only a stored 0 turns the option
// off; 2 counts as on just like 1.
TEST_P(AutoConfirmOption, nonZeroMeansOn) {
  if (GetParam().fileText) writeUtf16File(ini_, GetParam().fileText);
  EXPECT_EQ(readSettingInt(L"export", L"auto_confirm_options", 1) != 0, GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(
    Values, AutoConfirmOption,
    ::testing::Values(ConfirmCase{"zero", L"[export]\r\nauto_confirm_options=0\r\n", false},
                      ConfirmCase{"one", L"[export]\r\nauto_confirm_options=1\r\n", true},
                      ConfirmCase{"two", L"[export]\r\nauto_confirm_options=2\r\n", true},
                      ConfirmCase{"missingKey", L"[export]\r\noutput_root=\r\n", true},
                      ConfirmCase{"noFile", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, apiKeyIsStoredProtectedAndReadBack) {
  const std::wstring key = L"vimo_sk_Ключ-42/xyz";
  writeServiceSetting(L"api_key", key);
  std::wstring file = readUtf16File(account_);
  EXPECT_EQ(file.find(key), std::wstring::npos) << "the key must not be stored in the clear";
  EXPECT_NE(file.find(L"api_key="), std::wstring::npos);
  EXPECT_EQ(readSetting(L"service", L"api_key", L""), key);
}

TEST_F(SettingsFile, emptyApiKeyIsStoredEmpty) {
  writeServiceSetting(L"api_key", L"");
  EXPECT_EQ(readSetting(L"service", L"api_key", L"x"), L"");
  EXPECT_NE(readUtf16File(account_).find(L"api_key=\r\n"), std::wstring::npos);
}

struct PlainKeyCase {
  const char* name;
  const wchar_t* key;
};

class PlainTextApiKey : public SettingsFile, public ::testing::WithParamInterface<PlainKeyCase> {};

// Keys written by hand or by an older installer are used as they are, also when they happen
// to be valid Base64 that is not protected data.
TEST_P(PlainTextApiKey, isUsedUnchanged) {
  writeUtf16File(ini_, std::wstring(L"[service]\r\napi_key=") + GetParam().key + L"\r\n");
  EXPECT_EQ(readSetting(L"service", L"api_key", L""), GetParam().key);
}

// The cases range from text that Base64 does not allow to text that decodes without error, such as
// "abcd", which yields three bytes. Decoding alone therefore cannot decide whether a value is
// protected.
INSTANTIATE_TEST_SUITE_P(Keys, PlainTextApiKey,
                         ::testing::Values(PlainKeyCase{"notBase64", L"sk-live_123!"},
                                           PlainKeyCase{"validBase64", L"abcd"},
                                           PlainKeyCase{"longBase64", L"QUJDREVGR0hJSktMTU5PUA=="}),
                         [](const auto& info) { return std::string(info.param.name); });

// Asks twice: the call with a null buffer only reports the size, the second fills the vector. A
// length of 0 tells the function that the text ends at its NUL.
std::vector<BYTE> base64Bytes(const std::wstring& text) {
  DWORD size = 0;
  CryptStringToBinaryW(text.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr);
  std::vector<BYTE> bytes(size);
  CryptStringToBinaryW(text.c_str(), 0, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr, nullptr);
  return bytes;
}

// The first call reports a length that includes the terminating NUL, the second sets it to the
// length without. For 3 bytes that is 5, then 4, and the resize drops the extra character.
// CRYPT_STRING_NOCRLF keeps the text on one line, since an ini value ends at the line break.
std::wstring bytesBase64(const std::vector<BYTE>& bytes) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD chars = 0;
  CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr, &chars);
  std::wstring text(chars, L'\0');
  CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(bytes.size()), flags, text.data(), &chars);
  text.resize(chars);
  return text;
}

// What is done to a protected key before it is stored in the file.
enum class Damage {
  None,
  LastByte,
  FirstByte,
  WindowsBlob,  // the header Windows writes, then bytes that no one can decrypt
};
// What readSetting must return: the original key, nothing, or the Base64 text exactly as it stands
// in the file.
enum class Reads { TheKey, Empty, TheStoredText };

struct StoredKeyCase {
  const char* name;
  Damage damage;
  Reads reads;
};
// googletest finds this function through the type's namespace and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const StoredKeyCase& c, std::ostream* os) { *os << c.name; }

class ProtectedApiKey : public SettingsFile, public ::testing::WithParamInterface<StoredKeyCase> {};

// A protected value this user cannot decrypt (protected for another Windows user, or damaged)
// must not be sent as if it were the key: it reads as no key, so the dialog asks for it. A
// changed header makes it an ordinary text, which is a key typed in plain text.
TEST_P(ProtectedApiKey, readsAsTheKeyOrAsNoKey) {
  const std::wstring key = L"vimo_sk_Ключ-42";
  std::vector<BYTE> blob = base64Bytes(protectApiKey(key));
  // The blob has to be longer than a 20-byte header, so that the first byte lies in the header and
  // the last one in the data behind it.
  ASSERT_GT(blob.size(), 20u);
  // XOR with a non-zero mask always changes the byte, whatever value it had, so the damage cannot
  // turn out to be no change.
  if (GetParam().damage == Damage::LastByte) blob.back() ^= 0x01;
  if (GetParam().damage == Damage::FirstByte) blob.front() ^= 0x02;
  if (GetParam().damage == Damage::WindowsBlob) {
    blob = {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15,
            0xD1, 0x11, 0x8C, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x97, 0xEB};
    // Keeps the 20 header bytes and appends 130 filler bytes, 150 in all.
    blob.resize(150, 0x5A);
  }
  std::wstring stored = bytesBase64(blob);
  writeUtf16File(ini_, L"[service]\r\napi_key=" + stored + L"\r\n");
  // A stored value that is not recognised as protected must come back as the same Base64 text,
  // because it then counts as a plain key.
  std::wstring expected = GetParam().reads == Reads::TheKey    ? key
                          : GetParam().reads == Reads::Empty   ? std::wstring()
                                                               : stored;
  EXPECT_EQ(readSetting(L"service", L"api_key", L""), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ProtectedApiKey,
    ::testing::Values(StoredKeyCase{"intact", Damage::None, Reads::TheKey},
                      StoredKeyCase{"oneByteOfTheDataChanged", Damage::LastByte, Reads::Empty},
                      StoredKeyCase{"headerChanged", Damage::FirstByte, Reads::TheStoredText},
                      StoredKeyCase{"windowsBlobOfAnotherUser", Damage::WindowsBlob, Reads::Empty}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands in for a data-protection call that fails, as it does without a loaded user profile.
BOOL WINAPI refuseToProtect(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*,
                            DWORD, DATA_BLOB*) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

// Makes protection fail for as long as the object lives. The destructor puts the previous call
// back, however the scope is left, so later tests get the call that was in place before.
class ProtectionRefused {
 public:
  ProtectionRefused() : previous_(replaceProtectDataCall(refuseToProtect)) {}
  ~ProtectionRefused() { replaceProtectDataCall(previous_); }

 private:
  ProtectDataCall previous_;
};

// One write with the conditions it runs under, the result it must report and the line it must
// leave in the file.
struct WriteCase {
  const char* name;
  const wchar_t* key;
  const wchar_t* value;
  bool protectionFails;
  bool iniIsFolder;
  SettingWrite result;
  const wchar_t* fileLine;  // the line the file holds afterwards; null: no file
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ServiceSettingWrite : public SettingsFile, public ::testing::WithParamInterface<WriteCase> {
 protected:
  void TearDown() override {
    RemoveDirectoryW(account_.c_str());
    SettingsFile::TearDown();
  }
};

TEST_P(ServiceSettingWrite, tellsWhatBecameOfIt) {
  const WriteCase& c = GetParam();
  if (c.iniIsFolder) {
    SHCreateDirectoryExW(nullptr, account_.c_str(), nullptr);
    ASSERT_TRUE(GetFileAttributesW(account_.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  }
  SettingWrite result;
  if (c.protectionFails) {
    ProtectionRefused refused;
    result = writeServiceSetting(c.key, c.value);
  } else {
    result = writeServiceSetting(c.key, c.value);
  }
  EXPECT_EQ(result, c.result);
  EXPECT_FALSE(fileExists(ini_)) << "the plug-in folder is never written";
  if (!c.fileLine) return;
  std::wstring file = readUtf16File(account_);
  EXPECT_NE(file.find(c.fileLine), std::wstring::npos) << readBytes(account_);
  if (lstrcmpW(c.key, L"api_key") == 0 && *c.value) {
    EXPECT_EQ(file.find(c.value), std::wstring::npos) << "the key is in the clear";
  }
}

// The last case runs with protection failing and still expects Written, so storing an empty key
// must not depend on protection. It leaves the same line as keyNotProtected; only the returned
// result tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ServiceSettingWrite,
    ::testing::Values(
        WriteCase{"url", L"url", L"https://x.example", false, false, SettingWrite::Written,
                  L"url=https://x.example\r\n"},
        WriteCase{"urlIntoAFolder", L"url", L"https://x.example", false, true,
                  SettingWrite::FileNotWritten, nullptr},
        WriteCase{"keyIntoAFolder", L"api_key", L"vimo_sk_1", false, true,
                  SettingWrite::FileNotWritten, nullptr},
        // the key never goes in the clear: an empty value takes its place
        WriteCase{"keyNotProtected", L"api_key", L"vimo_sk_1", true, false,
                  SettingWrite::KeyNotProtected, L"api_key=\r\n"},
        WriteCase{"emptyKeyNeedsNoProtection", L"api_key", L"", true, false, SettingWrite::Written,
                  L"api_key=\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, protectedFormIsUserBoundNotEncoding) {
  std::wstring stored = protectApiKey(L"secret");
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(unprotectApiKey(stored), L"secret");
  EXPECT_NE(protectApiKey(L"secret"), L"c2VjcmV0") << "plain Base64 would not protect anything";
}

TEST_F(SettingsFile, writeAppendsMissingServiceSectionAndKeepsOtherLines) {
  const std::wstring before =
      L"; Настройки плагина VIMO для PRO100 7 (x64)\r\n[plugin]\r\ncaption=Отправить в VIMO...\r\n"
      L"[export]\r\nauto_confirm_options=1\r\noutput_root=\r\n";
  writeAccountFile(before);
  writeServiceSetting(L"url", L"https://example.test");
  std::wstring after = readUtf16File(account_);
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_NE(after.find(L"[service]\r\nurl=https://example.test"), std::wstring::npos);
  EXPECT_EQ(readSetting(L"service", L"url", L""), L"https://example.test");
  EXPECT_EQ(readSetting(L"plugin", L"caption", L""), L"Отправить в VIMO...");
}

// Neither the account's VIMO folder nor its file exists before the first save.
TEST_F(SettingsFile, writeIntoMissingFileKeepsCyrillicText) {
  ASSERT_FALSE(fileExists(accountSettingsFolder()));
  EXPECT_EQ(writeServiceSetting(L"url", L"http://сервер.рф:8765"), SettingWrite::Written);
  EXPECT_EQ(readBytes(account_).substr(0, 2), "\xFF\xFE") << "UTF-16 from the first write";
  EXPECT_EQ(readSetting(L"service", L"url", L""), L"http://сервер.рф:8765");
  EXPECT_FALSE(fileExists(ini_));
}

TEST_F(SettingsFile, writeReplacesExistingValueInPlace) {
  writeAccountFile(L"[service]\r\nurl=http://old\r\napi_key=\r\n[plugin]\r\ncaption=X\r\n");
  writeServiceSetting(L"url", L"http://new");
  EXPECT_EQ(readUtf16File(account_), L"[service]\r\nurl=http://new\r\napi_key=\r\n[plugin]\r\ncaption=X\r\n");
}

// Where each key is read from: the account's file when it holds the key (an empty value too),
// else the machine's file, else the built-in default. Each row is checked for a text key, an
// integer key and the bridge script, which all go through the same places.
struct PlaceCase {
  const char* name;
  std::optional<std::wstring> account;  // the account's file; none: no file
  std::optional<std::wstring> machine;  // the file beside the library; none: no file
  std::wstring url;
  int optimize;
  std::wstring bridgeScript;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class SettingPlaces : public SettingsFile, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(SettingPlaces, eachKeyFromTheFirstPlaceThatHoldsIt) {
  const PlaceCase& c = GetParam();
  if (c.account) writeAccountFile(*c.account);
  if (c.machine) writeUtf16File(ini_, *c.machine);
  EXPECT_EQ(readSetting(L"service", L"url", kDefaultServiceUrl), c.url);
  EXPECT_EQ(readSettingInt(L"export", L"optimize", 1), c.optimize);
  EXPECT_EQ(readSetting(L"service", L"bridge_script", L"D:\\built-in.ps1"), c.bridgeScript);
}

const std::wstring kMachine =
    L"[export]\r\noptimize=0\r\n[service]\r\nurl=https://machine.example\r\n"
    L"bridge_script=C:\\machine.ps1\r\n";
const std::wstring kAccount =
    L"[Export]\r\nOPTIMIZE=2\r\n[service]\r\nurl=https://account.example\r\n"
    L"bridge_script=C:\\account.ps1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, SettingPlaces,
    ::testing::Values(
        PlaceCase{"neither", std::nullopt, std::nullopt, kDefaultServiceUrl, 1, L"D:\\built-in.ps1"},
        PlaceCase{"accountOnly", kAccount, std::nullopt, L"https://account.example", 2,
                  L"C:\\account.ps1"},
        PlaceCase{"machineOnly", std::nullopt, kMachine, L"https://machine.example", 0,
                  L"C:\\machine.ps1"},
        PlaceCase{"both", kAccount, kMachine, L"https://account.example", 2, L"C:\\account.ps1"},
        // the dialog's file holds only the service keys: the rest still comes from the machine
        PlaceCase{"accountHoldsOtherKeys", L"[service]\r\napi_key=\r\n[plugin]\r\ncaption=X\r\n",
                  kMachine, L"https://machine.example", 0, L"C:\\machine.ps1"},
        // a key present with an empty value is the account's choice, not a gap
        PlaceCase{"accountEmptyValues",
                  L"[export]\r\noptimize=\r\n[service]\r\nurl=\r\nbridge_script=\r\n", kMachine,
                  L"", 1, L""}),
    [](const auto& info) { return std::string(info.param.name); });

// An install made by an earlier version left the key in the machine's file, protected for the
// user who installed: that user still reads it, since the account's file holds no key.
TEST_F(SettingsFile, anEarlierInstallsKeyInTheMachineFileStillServesItsUser) {
  writeUtf16File(ini_, L"[service]\r\napi_key=" + protectApiKey(L"vimo_sk_old") + L"\r\n");
  writeAccountFile(L"[service]\r\nurl=https://account.example\r\n");
  EXPECT_EQ(readSetting(L"service", L"api_key", L""), L"vimo_sk_old");
}

// The machine's key belongs to another account: it reads as no key, the key typed for this
// account goes into the account's file, and the machine's file stays as it was.
TEST_F(SettingsFile, aKeyOfAnotherAccountInTheMachineFileIsReplacedForThisAccountOnly) {
  std::vector<BYTE> foreign = {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15,
                               0xD1, 0x11, 0x8C, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x97, 0xEB};
  foreign.resize(150, 0x5A);
  writeUtf16File(ini_, L"[service]\r\nurl=https://machine.example\r\napi_key=" +
                           bytesBase64(foreign) + L"\r\n");
  const std::string machineBefore = readBytes(ini_);
  EXPECT_EQ(readSetting(L"service", L"api_key", L"?"), L"");
  EXPECT_EQ(writeServiceSetting(L"api_key", L"vimo_sk_mine"), SettingWrite::Written);
  EXPECT_EQ(readSetting(L"service", L"api_key", L"?"), L"vimo_sk_mine");
  EXPECT_EQ(readSetting(L"service", L"url", L"?"), L"https://machine.example");
  EXPECT_EQ(readBytes(ini_), machineBefore);
}

}  // namespace
