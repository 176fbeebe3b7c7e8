#include "settings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "key_protection.h"
#include "module_handle.h"
#include "test_files.h"

namespace {

// The test program stands in for the plug-in library: its folder is "the plug-in folder".
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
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

TEST_F(SettingsFile, presentEmptyValueIsNotTheDefault) {
  writeUtf16File(ini_, L"[plugin]\r\ncaption=\r\n[service]\r\nurl=\r\n");
  EXPECT_EQ(readSetting(L"plugin", L"caption", kDefaultCaption), L"");
  EXPECT_EQ(readSetting(L"service", L"url", kDefaultServiceUrl), L"");
}

TEST_F(SettingsFile, cyrillicValueFromUtf16File) {
  writeUtf16File(ini_, L"[plugin]\r\ncaption=Экспорт в облако\r\n");
  EXPECT_EQ(readSetting(L"plugin", L"caption", kDefaultCaption), L"Экспорт в облако");
}

TEST_F(SettingsFile, longValueIsCutTo1023Characters) {
  std::wstring value(1500, L'ж');
  writeUtf16File(ini_, L"[plugin]\r\ncaption=" + value + L"\r\n");
  EXPECT_EQ(readSetting(L"plugin", L"caption", kDefaultCaption), value.substr(0, 1023));
}

struct ConfirmCase {
  const char* name;
  const wchar_t* fileText;  // null: no file
  bool on;
};

class AutoConfirmOption : public SettingsFile, public ::testing::WithParamInterface<ConfirmCase> {};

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
  std::wstring file = readUtf16File(ini_);
  EXPECT_EQ(file.find(key), std::wstring::npos) << "the key must not be stored in the clear";
  EXPECT_NE(file.find(L"api_key="), std::wstring::npos);
  EXPECT_EQ(readSetting(L"service", L"api_key", L""), key);
}

TEST_F(SettingsFile, emptyApiKeyIsStoredEmpty) {
  writeServiceSetting(L"api_key", L"");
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

INSTANTIATE_TEST_SUITE_P(Keys, PlainTextApiKey,
                         ::testing::Values(PlainKeyCase{"notBase64", L"sk-live_123!"},
                                           PlainKeyCase{"validBase64", L"abcd"},
                                           PlainKeyCase{"longBase64", L"QUJDREVGR0hJSktMTU5PUA=="}),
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
  writeUtf16File(ini_, before);
  writeServiceSetting(L"url", L"https://example.test");
  std::wstring after = readUtf16File(ini_);
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_NE(after.find(L"[service]\r\nurl=https://example.test"), std::wstring::npos);
  EXPECT_EQ(readSetting(L"service", L"url", L""), L"https://example.test");
  EXPECT_EQ(readSetting(L"plugin", L"caption", L""), L"Отправить в VIMO...");
}

TEST_F(SettingsFile, writeIntoMissingFileKeepsCyrillicText) {
  writeServiceSetting(L"url", L"http://сервер.рф:8765");
  EXPECT_EQ(readSetting(L"service", L"url", L""), L"http://сервер.рф:8765");
}

TEST_F(SettingsFile, writeReplacesExistingValueInPlace) {
  writeUtf16File(ini_, L"[service]\r\nurl=http://old\r\napi_key=\r\n[plugin]\r\ncaption=X\r\n");
  writeServiceSetting(L"url", L"http://new");
  EXPECT_EQ(readUtf16File(ini_), L"[service]\r\nurl=http://new\r\napi_key=\r\n[plugin]\r\ncaption=X\r\n");
}

}  // namespace
