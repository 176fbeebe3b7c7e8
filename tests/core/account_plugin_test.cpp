// The plug-in run by an account without administrator rights, its plug-in folder and the
// machine's vimo.ini there root's, as a standard user meets a plug-in under Program Files (laid
// out by run-account-plugin-tests.sh in the account's staging area, with the host stand-in,
// Windows' tar.exe, the browser recorder and the stand-in service). Everything the plug-in
// writes must land in the account's own profile and Documents.
#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// Where the account's exports go by default: VIMO_Экспорт in its own Documents.
std::wstring accountExportRoot() {
  wchar_t documents[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)))
    return L"";
  return std::wstring(documents) + L"\\VIMO_Экспорт";
}

void removeTree(const std::wstring& folder) {
  std::wstring from = folder + L'\0';  // the list SHFileOperationW takes ends with two zeros
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_NO_UI;
  SHFileOperationW(&operation);
}

// The stand-in service that root started on loopback for the run; the staging script links its
// folder into the area and gives this account its answer file. Its port is in the machine files
// as http://LOCALHOST:<port>, which the plug-in treats as a remote service that needs a key.
class StagedService {
 public:
  void answerEditorAddress(const std::string& address) const {
    writeBytes(folder() + L"\\answer.json",
               "{\"by_path\": {\"/api/vimo/upload\": {\"status\": 200, \"body\": "
               "\"{\\\"editorUrl\\\": \\\"" + address + "\\\"}\"}}}");
  }
  struct Request {
    std::string json;  // method, path, headers...
    std::string zip;   // "valid\n" and the entry names, or "invalid: ..."
  };
  // The service's records of the requests so far.
  std::vector<Request> requests() const {
    std::vector<Request> found;
    for (int n = 1;; ++n) {
      wchar_t name[16];
      swprintf(name, 16, L"%04d", n);
      const std::wstring record = folder() + L"\\requests\\" + name;
      if (!fileExists(record + L".json")) return found;
      found.push_back({readBytes(record + L".json"), readBytes(record + L".zip.txt")});
    }
  }

 private:
  static std::wstring folder() { return area() + L"\\service"; }
};

// The addresses the browser recorder was given (staged with its record in the area).
bool browserOpened(const std::string& address, DWORD timeoutMs) {
  const std::wstring record = area() + L"\\browser\\browser.record.txt";
  const DWORD start = GetTickCount();
  do {
    if (readBytes(record).find(address + "\n") != std::string::npos) return true;
    Sleep(100);
  } while (GetTickCount() - start < timeoutMs);
  return false;
}

std::string uniqueAddress(const char* what) {
  return "https://editor.example/" + std::string(what) + "/" + std::to_string(GetTickCount());
}

struct HostRun {
  bool finished = false;
  DWORD exitCode = 0;
  std::string output;
  // the message boxes and settings dialogs the host process showed, each closed once seen
  std::vector<std::wstring> windows;
};

// A visible top-level window of the process that a user would have to answer: a message box (a
// "#32770" that is no Save dialog) or the plug-in's settings dialog.
struct AnswerableSearch {
  DWORD processId;
  std::set<HWND> seen;
  std::vector<std::wstring> found;
};
BOOL CALLBACK findAnswerable(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<AnswerableSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search.processId || !IsWindowVisible(window) || search.seen.count(window)) return TRUE;
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  const bool settingsDialog = wcscmp(className, kSettingsDialogClass) == 0;
  const bool saveDialog = GetDlgItem(window, 1148) || GetDlgItem(window, 1152);
  if (!settingsDialog && (wcscmp(className, L"#32770") != 0 || saveDialog)) return TRUE;
  Sleep(50);  // let a box finish laying itself out
  wchar_t title[256] = {}, text[2048] = {};
  GetWindowTextW(window, title, 256);
  if (HWND message = GetDlgItem(window, 0xFFFF)) GetWindowTextW(message, text, 2048);
  search.seen.insert(window);
  search.found.push_back(std::wstring(title) + L": " + text);
  PostMessageW(window, settingsDialog ? WM_CLOSE : WM_COMMAND, settingsDialog ? 0 : IDOK, 0);
  return TRUE;
}

// The host stand-in staged in the area, started as a new process that loads the plug-in folder's
// vimo.plg and clicks its command once: the exporter writes the kitchen through the real Save
// dialog, and the plug-in delivers it.
HostRun exportInNewHost(const std::wstring& pluginFolder) {
  HostRun run;
  const std::wstring host = area() + L"\\host\\pro100-standin.exe";
  std::wstring command = L"\"" + host + L"\" --plugins \"" + pluginFolder +
                         L"\" --project \"C:\\Проекты\\Кухня.pro\" --scene kitchen --click";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(host.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &child);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return run;
  }
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
      run.output.append(buffer, got);
  });
  AnswerableSearch search{child.dwProcessId, {}, {}};
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(child.hProcess, 50) == WAIT_TIMEOUT) {
    EnumWindows(findAnswerable, reinterpret_cast<LPARAM>(&search));
    if (GetTickCount() - start > 240000) break;
  }
  run.finished = WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0;
  if (!run.finished) TerminateProcess(child.hProcess, 1);
  WaitForSingleObject(child.hProcess, 10000);
  GetExitCodeProcess(child.hProcess, &run.exitCode);
  reader.join();
  CloseHandle(readEnd);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  run.windows = search.found;
  return run;
}

std::string joined(const std::vector<std::wstring>& lines) {
  std::string text;
  for (const std::wstring& line : lines) text += toUtf8(line) + "\n";
  return text;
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
    removeTree(accountExportRoot());
  }
  StagedService service;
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

// The whole export as a standard user meets it: the machine's key is read, everything the export
// writes goes to the account's Documents and profile, and nothing lands beside the library.
TEST_F(AccountPlugin, WholeExportWithTheMachinesKeyWritesOnlyInTheAccountsProfile) {
  const std::wstring folder = area() + L"\\with-key";
  expectRootsFolder(folder);
  const std::string machineBefore = readBytes(folder + L"\\vimo.ini");
  const size_t requestsBefore = service.requests().size();
  const std::string address = uniqueAddress("machine-key");
  service.answerEditorAddress(address);

  const HostRun run = exportInNewHost(folder);

  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(joined(run.windows), "");
  EXPECT_NE(run.output.find(toUtf8(L"GetCaption: Кнопка машины")), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Execute: 0x00000000"), std::string::npos) << run.output;
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), requestsBefore + 1);
  EXPECT_NE(requests.back().json.find("/api/vimo/upload"), std::string::npos) << requests.back().json;
  EXPECT_NE(requests.back().json.find("Bearer vimo_sk_machine"), std::string::npos)
      << requests.back().json;
  // packed by Windows' tar.exe in the account's system folder
  EXPECT_EQ(requests.back().zip.rfind("valid\n", 0), 0u) << requests.back().zip;
  EXPECT_NE(requests.back().zip.find(toUtf8(L"Кухня.obj")), std::string::npos) << requests.back().zip;
  EXPECT_TRUE(browserOpened(address, 15000));
  EXPECT_TRUE(fileExists(accountExportRoot() + L"\\Кухня\\Кухня.obj"));

  const std::string log = accountLogBytes();
  for (const char* line : {"] VimoPlugin created\r\n", "] Execute clicked\r\n",
                           "Running local vimo-opt.exe before cloud upload...",
                           "Cloud upload HTTP status = 200"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("vimo_sk_machine"), std::string::npos);
  EXPECT_EQ(namesIn(folder), (std::set<std::wstring>{L"vimo.plg", L"vimo-opt.exe", L"vimo.ini"}));
  EXPECT_EQ(readBytes(folder + L"\\vimo.ini"), machineBefore);
}

// The dialog's key goes into the account's file; the host started again exports with it.
TEST_F(AccountPlugin, KeyTypedInTheDialogIsSavedForTheAccountAndTheNextHostExportsWithIt) {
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

  // the host started again: its export takes the account's key without asking for one
  const size_t requestsBefore = service.requests().size();
  const std::string address = uniqueAddress("account-key");
  service.answerEditorAddress(address);
  const HostRun run = exportInNewHost(folder);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(joined(run.windows), "");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), requestsBefore + 1);
  EXPECT_NE(requests.back().json.find("Bearer vimo_sk_typed"), std::string::npos)
      << requests.back().json;
  EXPECT_TRUE(browserOpened(address, 15000));
  EXPECT_NE(accountLogBytes().find("Cloud upload HTTP status = 200"), std::string::npos);
  EXPECT_EQ(readBytes(folder + L"\\vimo.ini"), machineBefore);
  EXPECT_EQ(namesIn(folder), (std::set<std::wstring>{L"vimo.plg", L"vimo-opt.exe", L"vimo.ini"}));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Wine's browser launcher runs the recorder the staging script put in the area (a Linux path)
  const std::wstring staged = area();
  if (staged.size() > 2) {
    std::wstring recorder = staged.substr(2) + L"\\browser\\browser_recorder.sh";
    std::replace(recorder.begin(), recorder.end(), L'\\', L'/');
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", L"Browsers", REG_SZ,
                    recorder.c_str(), static_cast<DWORD>((recorder.size() + 1) * sizeof(wchar_t)));
  }
  return RUN_ALL_TESTS();
}
