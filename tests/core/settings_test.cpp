/*
 * Tests how settings are read from and written to vimo.ini and how the service API key is
 * protected in it. The base fixture makes the test program's folder the plug-in folder and starts
 * without a file; the parameterised fixtures build on it. A test usually writes a UTF-16 file or
 * calls writeServiceSetting, then checks the value that readSetting returns or the raw text of the
 * file. The key tests also call protectApiKey directly, damage its result, or swap the
 * data-protection call for one that fails.
 */
#include "settings.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <ostream>
#include <vector>

#include "key_protection.h"
#include "module_handle.h"
#include "test_files.h"

namespace {

// The test program stands in for the plug-in library: its folder is "the plug-in folder".
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings path is derived from the plug-in module, so this must be set before a test
    // reads or writes a setting.
    setPluginModule(GetModuleHandleW(nullptr));
    ini_ = exeFolder() + L"\\vimo.ini";
    DeleteFileW(ini_.c_str());
  }
  void TearDown() override { DeleteFileW(ini_.c_str()); }
  std::wstring ini_;
};

TEST_F(SettingsFile, pluginFolderIsTheLibrarysFolder) {
  EXPECT_EQ(pluginFolder(), exeFolder());
  EXPECT_EQ(settingsPath(), ini_);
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
  // The key mixes Latin and Cyrillic letters with punctuation, so the round trip also shows that
  // characters outside ASCII survive protection.
  const std::wstring key = L"vimo_sk_Ключ-42/xyz";
  writeServiceSetting(L"api_key", key);
  std::wstring file = readUtf16File(ini_);
  EXPECT_EQ(file.find(key), std::wstring::npos) << "the key must not be stored in the clear";
  EXPECT_NE(file.find(L"api_key="), std::wstring::npos);
  EXPECT_EQ(readSetting(L"service", L"api_key", L""), key);
}

TEST_F(SettingsFile, emptyApiKeyIsStoredEmpty) {
  writeServiceSetting(L"api_key", L"");
  // The default "x" tells the two cases apart: "" means the key is present and empty, while "x"
  // would mean that it is missing.
  EXPECT_EQ(readSetting(L"service", L"api_key", L"x"), L"");
  EXPECT_NE(readUtf16File(ini_).find(L"api_key=\r\n"), std::wstring::npos);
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
  // A case may have put a folder at the ini path, which DeleteFileW cannot remove. When an
  // ordinary file is there, RemoveDirectoryW fails without effect and the base TearDown deletes
  // it.
  void TearDown() override {
    RemoveDirectoryW(ini_.c_str());
    SettingsFile::TearDown();
  }
};

TEST_P(ServiceSettingWrite, tellsWhatBecameOfIt) {
  const WriteCase& c = GetParam();
  // A folder with the name of the file makes it impossible to write the settings there.
  if (c.iniIsFolder) {
    ASSERT_TRUE(CreateDirectoryW(ini_.c_str(), nullptr));
  }
  SettingWrite result;
  if (c.protectionFails) {
    // Lives only for this one write, so protection works as before by the time the checks run.
    ProtectionRefused refused;
    result = writeServiceSetting(c.key, c.value);
  } else {
    result = writeServiceSetting(c.key, c.value);
  }
  EXPECT_EQ(result, c.result);
  // Cases that put a folder in place of the file have no text to look at.
  if (!c.fileLine) return;
  std::wstring file = readUtf16File(ini_);
  EXPECT_NE(file.find(c.fileLine), std::wstring::npos) << readBytes(ini_);
  // The empty value has to be left out: find locates an empty string at position 0 of any text, so
  // the check would fail for it.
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

// The old text ends with a line break, so the new section starts on a line of its own, and the old
// text must remain an exact prefix of the new.
TEST_F(SettingsFile, writeAppendsMissingServiceSectionAndKeepsOtherLines) {
  const std::wstring before =
      L"; Настройки плагина VIMO для PRO100 7 (x64)\r\n[plugin]\r\ncaption=Отправить в VIMO...\r\n"
      L"[export]\r\nauto_confirm_options=1\r\noutput_root=\r\n";
  writeUtf16File(ini_, before);
  writeServiceSetting(L"url", L"https://example.test");
  std::wstring after = readUtf16File(ini_);
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_NE(after.find(L"[service]\r\nurl=https://example.test"), std::wstring::npos);
  EXPECT_EQ(readSetting(L"service", L"url", L""), L"https://example.test");
  EXPECT_EQ(readSetting(L"plugin", L"caption", L""), L"Отправить в VIMO...");
}

// There is no file to take an encoding from, so the write has to create one that can hold Cyrillic
// letters.
TEST_F(SettingsFile, writeIntoMissingFileKeepsCyrillicText) {
  writeServiceSetting(L"url", L"http://сервер.рф:8765");
  EXPECT_EQ(readSetting(L"service", L"url", L""), L"http://сервер.рф:8765");
}

TEST_F(SettingsFile, writeReplacesExistingValueInPlace) {
  writeUtf16File(ini_, L"[service]\r\nurl=http://old\r\napi_key=\r\n[plugin]\r\ncaption=X\r\n");
  writeServiceSetting(L"url", L"http://new");
  // Compares the whole file, so a changed order, a lost neighbour or an added blank line would
  // show up too.
  EXPECT_EQ(readUtf16File(ini_), L"[service]\r\nurl=http://new\r\napi_key=\r\n[plugin]\r\ncaption=X\r\n");
}

}  // namespace
