// Saved values that vimo.ini does not take: a settings file that cannot be written, a key that
// cannot be protected. The dialog says so instead of the "saved" box and still hands the values
// back; the Shift click of the command then shows nothing more.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <ostream>
#include <thread>

#include "account_files.h"
#include "command_line.h"
#include "export_command.h"
#include "host.h"
#include "key_protection.h"
#include "plugin_object.h"
#include "settings.h"
#include "settings_dialog.h"
#include "text_encoding.h"
#include "window_driver.h"

using namespace standin;

namespace {

// Stands in for a data-protection call that fails, as it does without a loaded user profile.
BOOL WINAPI refuseToProtect(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*,
                            DWORD, DATA_BLOB*) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

enum class Fault { None, IniIsAFolder, KeyNotProtected };

// The fault in place for the life of the object.
class FaultInPlace {
 public:
  explicit FaultInPlace(Fault fault) : fault_(fault) {
    removeAccountFiles();
    if (fault_ == Fault::IniIsAFolder) {
      SHCreateDirectoryExW(nullptr, accountSettingsPath().c_str(), nullptr);
    }
    if (fault_ == Fault::KeyNotProtected) previous_ = replaceProtectDataCall(refuseToProtect);
  }
  ~FaultInPlace() {
    if (fault_ == Fault::IniIsAFolder) RemoveDirectoryW(accountSettingsPath().c_str());
    if (fault_ == Fault::KeyNotProtected) replaceProtectDataCall(previous_);
    DeleteFileW(accountSettingsPath().c_str());
  }
  bool inPlace() const {
    return fault_ != Fault::IniIsAFolder ||
           (GetFileAttributesW(accountSettingsPath().c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

 private:
  Fault fault_;
  ProtectDataCall previous_ = nullptr;
};

// Types the values into the dialog and saves, from a second thread.
std::thread saveWith(const std::wstring& url, const std::wstring& key, bool& found) {
  return std::thread([url, key, &found] {
    HWND dialog = waitForWindow([] { return findOwnWindow(kSettingsDialogClass); }, 20000);
    if (!dialog) return;
    found = true;
    Sleep(100);
    setControlText(GetDlgItem(dialog, kAddressEditId), url);
    setControlText(GetDlgItem(dialog, kKeyEditId), key);
    pressDialogButton(dialog, IDOK);
  });
}

constexpr wchar_t kTypedUrl[] = L"https://cloud.example.com";

enum class Box { None, Saved, FileNotWritten, KeyNotSaved };

std::wstring boxText(Box box) {
  switch (box) {
    case Box::Saved: return kSettingsSavedText;
    case Box::FileNotWritten: return settingsNotWrittenText(accountSettingsPath());
    case Box::KeyNotSaved: return kKeyNotProtectedText;
    case Box::None: break;
  }
  return {};
}

struct StoreCase {
  const char* name;
  Fault fault;
  std::wstring typedKey;
  SettingsDialogResult result;
  Box box;
  std::wstring fileKey;  // api_key in the account's vimo.ini afterwards, when it can be written
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class SavedValues : public testing::TestWithParam<StoreCase> {};

TEST_P(SavedValues, ReachTheFileOrTheUserIsTold) {
  const StoreCase& c = GetParam();
  FaultInPlace fault(c.fault);
  ASSERT_TRUE(fault.inPlace());
  std::wstring url = L"http://localhost:8765", key;
  bool found = false;
  std::vector<SeenBox> boxes;
  SettingsDialogResult result;
  {
    BoxAnswerer answerer(answerOk);
    std::thread driver = saveWith(kTypedUrl, c.typedKey, found);
    result = runSettingsDialog(url, key);
    driver.join();
    boxes = answerer.seen();
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(result, c.result);
  // the values serve the command under way, stored or not
  EXPECT_EQ(url, kTypedUrl);
  EXPECT_EQ(key, c.typedKey);
  if (c.box == Box::None) {
    EXPECT_TRUE(boxes.empty());
  } else {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, boxText(c.box));
    EXPECT_EQ(boxes[0].title, L"VIMO");
    EXPECT_EQ(boxes[0].icon, static_cast<UINT>(MB_ICONWARNING));
  }
  if (c.fault != Fault::IniIsAFolder) {
    EXPECT_EQ(readSetting(L"service", L"url", L""), kTypedUrl);
    EXPECT_EQ(readSetting(L"service", L"api_key", L"<missing>"), c.fileKey);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Store, SavedValues,
    testing::Values(
        StoreCase{"Stored", Fault::None, L"vimo_sk_1", SettingsDialogResult::Stored, Box::None,
                  L"vimo_sk_1"},
        StoreCase{"IniIsAFolder", Fault::IniIsAFolder, L"vimo_sk_1",
                  SettingsDialogResult::NotStored, Box::FileNotWritten, L""},
        // the key is never written in the clear: the file holds none, and the user knows
        StoreCase{"KeyNotProtected", Fault::KeyNotProtected, L"vimo_sk_1",
                  SettingsDialogResult::NotStored, Box::KeyNotSaved, L""},
        StoreCase{"EmptyKeyNeedsNoProtection", Fault::KeyNotProtected, L"",
                  SettingsDialogResult::Stored, Box::None, L""}),
    [](const testing::TestParamInfo<StoreCase>& info) { return info.param.name; });

// Only the account's own profile is ever written: reinstalling or elevating cannot help there.
TEST(SettingsNotWrittenText, NamesTheFileAndSendsNobodyToTheInstaller) {
  const wchar_t kFile[] = L"C:\\users\\Анна\\AppData\\Roaming\\VIMO\\vimo.ini";
  std::wstring text = settingsNotWrittenText(kFile);
  EXPECT_NE(text.find(L"\n" + std::wstring(kFile) + L"\n"), std::wstring::npos);
  EXPECT_EQ(text.find(L"установщик"), std::wstring::npos);
  EXPECT_EQ(text.find(L"права администратора"), std::wstring::npos);
}

struct ShiftCase {
  const char* name;
  Fault fault;
  Box box;  // the one box the click shows
};
void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

class ShiftClickSave : public testing::TestWithParam<ShiftCase> {};

// The command's Shift click in the stand-in host: "saved" only when vimo.ini took the values.
TEST_P(ShiftClickSave, ShowsSavedOnlyWhenStored) {
  const ShiftCase& c = GetParam();
  FaultInPlace fault(c.fault);
  ASSERT_TRUE(fault.inPlace());
  ModelSpec model;
  model.entries = defaultEntries();
  model.project.path = L"C:\\Проекты\\Кухня.pro";
  Host host(model);
  LoadedPlugin loaded;
  std::wstring error;
  ASSERT_TRUE(host.attach(createVimoPlugin(), loaded, error)) << toUtf8(error);
  host.init();
  bool found = false;
  std::vector<SeenBox> boxes;
  {
    BoxAnswerer answerer(answerOk);
    std::thread driver = saveWith(kTypedUrl, L"vimo_sk_shift", found);
    host.click(true);
    driver.join();
    boxes = answerer.seen();
  }
  host.done();
  EXPECT_EQ(host.release(), 0u);
  ASSERT_TRUE(found);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, boxText(c.box));
  EXPECT_FALSE(exportRunning.load());
}

INSTANTIATE_TEST_SUITE_P(
    Shift, ShiftClickSave,
    testing::Values(ShiftCase{"Stored", Fault::None, Box::Saved},
                    ShiftCase{"IniIsAFolder", Fault::IniIsAFolder, Box::FileNotWritten},
                    ShiftCase{"KeyNotProtected", Fault::KeyNotProtected, Box::KeyNotSaved}),
    [](const testing::TestParamInfo<ShiftCase>& info) { return info.param.name; });

}  // namespace
