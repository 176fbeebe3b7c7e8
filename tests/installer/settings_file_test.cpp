// The installer's vimo.ini: its text, its bytes, and that the plug-in's own reader takes it.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "account_files.h"
#include "key_protection.h"
#include "module_handle.h"
#include "settings.h"
#include "settings_file.h"
#include "test_paths.h"
#include "win_handles.h"

namespace {

// Ends right after the equals sign, so the expected part of each row begins with the flag digit.
const std::wstring kHead =
    L"; Настройки плагина VIMO для PRO100 7 (x64)\r\n[plugin]\r\ncaption=Отправить в VIMO...\r\n"
    L"\r\n[export]\r\nauto_confirm_options=";

struct TextCase {
  bool oneClick;
  const wchar_t* address;
  const wchar_t* expectedFlagAndUrl;  // from the flag to the end of the url line
};

class SettingsTextWithoutKey : public testing::TestWithParam<TextCase> {};

TEST_P(SettingsTextWithoutKey, IsTheFixedLayoutWithTheFieldsAsTyped) {
  const TextCase& c = GetParam();
  // For the first row, true becomes 1 after auto_confirm_options=, then come the empty output_root
  // and the address, and the empty key leaves api_key= with nothing but its line break.
  EXPECT_EQ(buildSettingsText(c.oneClick, c.address, L""),
            kHead + c.expectedFlagAndUrl + L"\r\napi_key=\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsTextWithoutKey,
    testing::Values(
        TextCase{true, L"https://cloud.vimo3d.example",
                 L"1\r\noutput_root=\r\n\r\n[service]\r\nurl=https://cloud.vimo3d.example"},
        TextCase{false, L"http://127.0.0.1:8765",
                 L"0\r\noutput_root=\r\n\r\n[service]\r\nurl=http://127.0.0.1:8765"},
        // an emptied field falls back to the plug-in's default address
        TextCase{true, L"", L"1\r\noutput_root=\r\n\r\n[service]\r\nurl=http://localhost:8765"},
        // no trimming, no check of form
        TextCase{false, L"  сервис.рф:80/путь ",
                 L"0\r\noutput_root=\r\n\r\n[service]\r\nurl=  сервис.рф:80/путь "}));

// The value of the api_key line of a settings text.
std::wstring storedKeyOf(const std::wstring& text) {
  // The leading line break makes the marker match only at the start of a line, not inside another
  // value.
  const std::wstring marker = L"\r\napi_key=";
  size_t start = text.find(marker);
  // A visible placeholder rather than an empty string, so a missing line cannot pass for an empty
  // key.
  if (start == std::wstring::npos) return L"<no api_key line>";
  start += marker.size();
  size_t end = text.find(L"\r\n", start);
  // For an empty key, end equals start and the result is empty. If no line break follows, end is
  // npos and substr takes the rest of the text.
  return text.substr(start, end - start);
}

class SettingsFileForPlugin : public testing::TestWithParam<const wchar_t*> {
 protected:
  // The plug-in's reader looks beside its module; here that is the test program itself.
  void SetUp() override {
    setPluginModule(GetModuleHandleW(nullptr));
    // Settings left by an earlier run would otherwise answer the reads in the test.
    DeleteFileW(machineSettingsPath().c_str());
    removeAccountFiles();
  }
  // Google Test runs this after a failed ASSERT as well, so the file does not outlive the test.
  void TearDown() override { DeleteFileW(machineSettingsPath().c_str()); }
};

TEST_P(SettingsFileForPlugin, KeyIsStoredProtectedAndReadBackByThePluginsReader) {
  const std::wstring key = GetParam();
  const std::wstring text = buildSettingsText(false, L"https://облако.example", key);
  const std::wstring stored = storedKeyOf(text);
  EXPECT_NE(stored, key);
  // Stricter than the inequality above: it also catches a stored value that merely wraps the key,
  // say with a prefix.
  EXPECT_EQ(stored.find(key), std::wstring::npos) << "the key must not appear in the clear";
  // The key's line must be the last one. The 2 stands for the closing line break: a stored value
  // of 100 characters has to fill the final 102 together with it.
  EXPECT_EQ(text.substr(text.size() - stored.size() - 2), stored + L"\r\n");

  ASSERT_TRUE(writeSettingsFile(machineSettingsPath(), text));
  // Each fallback passed to the reader differs from the value expected from the file, so a read
  // that misses the file fails. Hence output_root must come back empty and not as "default", and
  // the flag as 0 and not 1. For bridge_script it is the other way round: the text has no such
  // line, so the fallback itself must return.
  EXPECT_EQ(readSetting(L"service", L"api_key", L"default"), key);
  EXPECT_EQ(readSetting(L"service", L"url", L""), L"https://облако.example");
  EXPECT_EQ(readSetting(L"plugin", L"caption", L""), L"Отправить в VIMO...");
  EXPECT_EQ(readSetting(L"export", L"output_root", L"default"), L"");
  EXPECT_EQ(readSettingInt(L"export", L"auto_confirm_options", 1), 0);
  EXPECT_EQ(readSetting(L"service", L"bridge_script", L"not written"), L"not written");
}

// The second key holds spaces, Cyrillic letters, an equals sign and a semicolon, characters that
// an ini line could cut or misread if the key were stored as typed.
INSTANTIATE_TEST_SUITE_P(Keys, SettingsFileForPlugin,
                         testing::Values(L"vimo_sk_0123456789abcdef0123456789abcdef",
                                         L"ключ с пробелами = и ; внутри",
                                         L"vimo_sk_"  // 64 characters after the prefix
                                         L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));

// An empty key must not go through protection, which would leave a non-empty value that looks like
// a key.
TEST(SettingsTextKey, EmptyKeyStaysEmpty) {
  EXPECT_EQ(storedKeyOf(buildSettingsText(true, L"x", L"")), L"");
}

TEST(SettingsFileBytes, ByteOrderMarkThenUtf16WithoutTerminator) {
  const std::wstring path = freshScratchFolder(L"settings_bytes") + L"\\vimo.ini";
  writeBytes(path, std::string(5000, 'x'));  // an older, longer file is replaced whole
  const std::wstring text = L"[a]\r\nб=в\r\n";
  ASSERT_TRUE(writeSettingsFile(path, text));
  // The text has 10 characters of two bytes each, low byte first, plus the two bytes of the mark:
  // 22. The length is given because the literal contains zero bytes and would otherwise end after
  // the third byte. The letter б is U+0431, so it appears as 31 04.
  const std::string expected("\xFF\xFE[\0a\0]\0\r\0\n\0\x31\x04=\0\x32\x04\r\0\n\0", 22);
  EXPECT_EQ(readBytes(path), expected);
}

TEST(SettingsFileBytes, FailsWhenTheFileCannotBeOpened) {
  const std::wstring folder = freshScratchFolder(L"settings_held");
  const std::wstring path = folder + L"\\vimo.ini";
  writeBytes(path, "old");
  {
    // Share mode 0 refuses other opens of the file while this handle lives. The inner block closes
    // it before the bytes are read back, as that read would be refused too.
    UniqueHandle holder(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.valid());
    EXPECT_FALSE(writeSettingsFile(path, L"[a]\r\n"));
  }
  EXPECT_EQ(readBytes(path), std::string("old"));
  // Second way to fail: the parent folder does not exist, and the write is not expected to create
  // it.
  EXPECT_FALSE(writeSettingsFile(folder + L"\\missing\\vimo.ini", L"[a]\r\n"));
}

// The installer's settings write with the key's protection injected: a key that could not be
// protected leaves no settings file behind, whatever was there before.
struct InstalledSettingsCase {
  const char* name;
  const wchar_t* apiKey;
  const wchar_t* protectedForm;  // what the protection gives; empty: it failed
  bool folderMissing;
  SettingsWrite expected;
  // Null in the rows that write nothing; the test returns before comparing it.
  const wchar_t* expectedStoredKey;  // the api_key value in the file when written
};

class InstalledSettings : public testing::TestWithParam<InstalledSettingsCase> {};

TEST_P(InstalledSettings, WritesOnlyWhenTheKeyIsProtected) {
  const InstalledSettingsCase& c = GetParam();
  const std::wstring folder = freshScratchFolder(L"installed_settings");
  const std::wstring path = folder + (c.folderMissing ? L"\\missing" : L"") + L"\\vimo.ini";
  if (!c.folderMissing) writeBytes(path, "older settings");
  std::vector<std::wstring> asked;
  // Stands in for the real protection: it records each key it is asked about and returns the row's
  // fixed answer, so the outcome does not depend on the system's encryption.
  const KeyProtection protect = [&](const std::wstring& key) {
    asked.push_back(key);
    return std::wstring(c.protectedForm);
  };

  const SettingsWrite result = writeInstalledSettings(path, true, L"http://h", c.apiKey, protect);
  // Read straight after the call, since the checks below may make system calls that overwrite the
  // thread's last error.
  const DWORD cause = GetLastError();
  EXPECT_EQ(result, c.expected);
  // Protection is asked exactly once with the key as typed, and not at all when the key is empty.
  EXPECT_EQ(asked, *c.apiKey ? std::vector<std::wstring>{c.apiKey} : std::vector<std::wstring>{});
  if (c.folderMissing) {
    EXPECT_EQ(cause, static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << "the cause reaches the caller";
    return;
  }
  // When the key cannot be protected, the earlier file must keep its bytes, so the decision has to
  // fall before the file is opened for writing.
  if (c.expected != SettingsWrite::written) {
    EXPECT_EQ(readBytes(path), std::string("older settings"));
    return;
  }
  std::optional<std::string> bytes = readBytes(path);
  ASSERT_TRUE(bytes.has_value());
  // Skips the two bytes of the byte order mark and counts two bytes per wchar_t, so a file of 22
  // bytes gives 10 characters.
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes->data() + 2),
                          (bytes->size() - 2) / 2);
  EXPECT_EQ(storedKeyOf(text), c.expectedStoredKey);
}

// In KeyProtected the fake turns vimo_sk_1 into AQID, which must stand unchanged after api_key=.
// In FileCannotBeMade protection succeeds, so the missing folder is the sole cause of the failure.
INSTANTIATE_TEST_SUITE_P(
    Table, InstalledSettings,
    testing::Values(
        InstalledSettingsCase{"KeyProtected", L"vimo_sk_1", L"AQID", false, SettingsWrite::written,
                              L"AQID"},
        InstalledSettingsCase{"ProtectionFails", L"vimo_sk_1", L"", false,
                              SettingsWrite::keyNotProtected, nullptr},
        // nothing to protect, so nothing can fail
        InstalledSettingsCase{"NoKey", L"", L"", false, SettingsWrite::written, L""},
        InstalledSettingsCase{"FileCannotBeMade", L"vimo_sk_1", L"AQID", true,
                              SettingsWrite::fileFailed, nullptr}),
    [](const testing::TestParamInfo<InstalledSettingsCase>& info) { return info.param.name; });

}  // namespace
