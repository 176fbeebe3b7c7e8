// The plug-in run by an account without administrator rights, its plug-in folder and the
// machine's vimo.ini there root's, as a standard user meets a plug-in under Program Files (laid
// out by run-account-plugin-tests.sh in the account's staging area). Everything the plug-in
// writes must land in the account's own profile.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <set>
#include <thread>

#include "account_files.h"
#include "module_handle.h"
#include "plugin_interfaces.h"
#include "settings.h"
#include "settings_dialog.h"
#include "test_files.h"
#include "text_encoding.h"
#include "window_driver.h"

namespace {

using namespace standin;

std::wstring area() {
  wchar_t text[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"VIMO_ACCOUNT_AREA", text, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(text, length) : std::wstring();
}

std::set<std::wstring> namesIn(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0)
      names.insert(entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

// The plug-in's settings code taking the staged vimo.plg as its module, as the loaded plug-in
// does; the library is mapped, its code never runs.
class PluginModuleIn {
 public:
  explicit PluginModuleIn(const std::wstring& folder)
      : module_(LoadLibraryExW((folder + L"\\vimo.plg").c_str(), nullptr,
                               DONT_RESOLVE_DLL_REFERENCES)) {
    setPluginModule(module_);
  }
  ~PluginModuleIn() {
    setPluginModule(nullptr);
    if (module_) FreeLibrary(module_);
  }
  bool loaded() const { return module_ != nullptr; }

 private:
  HMODULE module_;
};

class AccountPlugin : public testing::Test {
 protected:
  void SetUp() override {
    if (area().empty()) GTEST_SKIP() << "run through run-account-plugin-tests.sh";
    removeAccountFiles();
  }
  // Refused for this account: the test would prove nothing otherwise.
  static void expectRootsFolder(const std::wstring& folder) {
    const std::wstring probe = folder + L"\\probe";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      DeleteFileW(probe.c_str());
      FAIL() << "this account may write in the plug-in folder";
    }
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
};

TEST_F(AccountPlugin, ReadsRootsMachineFileAndLogsInTheAccountsProfileOnly) {
  const std::wstring folder = area() + L"\\with-key";
  expectRootsFolder(folder);
  HMODULE library = LoadLibraryW((folder + L"\\vimo.plg").c_str());
  ASSERT_NE(library, nullptr);
  auto create = reinterpret_cast<CreateObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "createObject")));
  ASSERT_NE(create, nullptr);
  IUnknown* object = nullptr;
  create(&object);
  ASSERT_NE(object, nullptr);
  auto* plugin = static_cast<IPro100ExportPlugin*>(object);
  BSTR caption = nullptr;
  EXPECT_EQ(plugin->GetCaption(&caption), S_OK);
  EXPECT_EQ(std::wstring(caption ? caption : L""), L"Кнопка машины");
  SysFreeString(caption);
  plugin->Release();
  FreeLibrary(library);

  EXPECT_NE(accountLogBytes().find("] VimoPlugin created\r\n"), std::string::npos);
  EXPECT_EQ(namesIn(folder), (std::set<std::wstring>{L"vimo.plg", L"vimo.ini"}));
  PluginModuleIn module(folder);
  ASSERT_TRUE(module.loaded());
  EXPECT_EQ(readSetting(L"service", L"api_key", L""), L"vimo_sk_machine");
}

// The dialog's key goes into the account's file; a new process (the host started again) reads it.
TEST_F(AccountPlugin, KeyTypedInTheDialogIsSavedForTheAccountAndReadByTheNextProcess) {
  const std::wstring folder = area() + L"\\without-key";
  expectRootsFolder(folder);
  const std::string machineBefore = readBytes(folder + L"\\vimo.ini");
  {
    PluginModuleIn module(folder);
    ASSERT_TRUE(module.loaded());
    std::wstring url = readSetting(L"service", L"url", kDefaultServiceUrl);
    std::wstring key = readSetting(L"service", L"api_key", L"");
    ASSERT_EQ(key, L"");
    std::vector<SeenBox> boxes;
    SettingsDialogResult result;
    {
      BoxAnswerer answerer(answerOk);
      std::thread typist([] {
        HWND dialog = waitForWindow([] { return findOwnWindow(kSettingsDialogClass); }, 20000);
        if (!dialog) return;
        Sleep(100);
        setControlText(GetDlgItem(dialog, kKeyEditId), L"vimo_sk_typed");
        pressDialogButton(dialog, IDOK);
      });
      result = runSettingsDialog(url, key);
      typist.join();
      boxes = answerer.seen();
    }
    EXPECT_EQ(result, SettingsDialogResult::Stored);
    EXPECT_TRUE(boxes.empty()) << toUtf8(boxes.empty() ? L"" : boxes[0].text);
  }
  EXPECT_EQ(readBytes(folder + L"\\vimo.ini"), machineBefore);
  EXPECT_TRUE(fileExists(accountSettingsPath()));

  // this program again, as a new process that only reads the settings
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --print-key \"" + folder + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &child));
  CloseHandle(writeEnd);
  std::string output;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
  WaitForSingleObject(child.hProcess, 30000);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  CloseHandle(readEnd);
  EXPECT_EQ(output, "api_key=vimo_sk_typed\r\n");  // standard output in text mode
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--print-key") {
    PluginModuleIn module(argv[2]);
    std::printf("api_key=%s\n", toUtf8(readSetting(L"service", L"api_key", L"")).c_str());
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
