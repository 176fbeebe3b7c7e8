// The export command in the stand-in host, in this process: real Save dialog and options form
// answered by the worker, message boxes answered by a test thread, the settings dialog driven
// through its window, delivery to the loopback service, the browser recorder.
#include <gtest/gtest.h>

#include <ostream>

#include <shlobj.h>

#include <functional>
#include <thread>

#include "export_command.h"
#include "export_folder.h"
#include "command_line.h"
#include "export_support.h"
#include "host.h"
#include "plugin_object.h"
#include "scratch.h"
#include "settings.h"
#include "settings_dialog.h"
#include "standin_install.h"
#include "text_encoding.h"
#include "vimo_version.h"
#include "window_driver.h"

using namespace standin;

namespace {

// The stem, Кухня, is the name the tests expect for the export folder, the OBJ and MTL in it and
// the uploaded model, so a change here must be matched in exportFolder() and objPath().
const std::wstring kProject = L"C:\\Проекты\\Кухня.pro";

// What the test's settings-dialog hand does when the dialog shows.
struct DialogHand {
  // click() starts the thread that looks for the dialog only when this is set, so dialogShown
  // cannot become true without it.
  bool expected = false;
  std::wstring typeKey;      // typed into the key field before saving
  bool save = false;
  // Runs on the dialog thread, after the key is typed and before the button is pressed.
  std::function<void()> beforeClosing;  // e.g. change what the service answers
};

struct Click {
  ModelSpec model;
  bool shift = false;
  // False leaves out host.init(), which is how the NoHostObject case is set up.
  bool init = true;
  DialogHand dialog;
  std::function<int(const SeenBox&, Host&)> answer;  // message boxes; default OK/No
};

// What click() copies out of the host before letting it go, so the tests can check it after the
// host is gone.
struct Outcome {
  std::vector<SeenBox> boxes;
  bool dialogShown = false;
  int executeCalls = 0;
  std::vector<std::wstring> exporterEvents;
  // Starts as true so that a check for false passes only after click() has really read the flag.
  bool runningAfter = true;
};

ModelSpec standardModel() {
  ModelSpec model;
  model.entries = defaultEntries();
  model.project.path = kProject;
  return model;
}

// The starting point for most tests: no Shift, host initialised, no settings dialog expected,
// boxes answered by answerNo. A test then changes just the fields it is about.
Click plainClick() {
  Click c;
  c.model = standardModel();
  return c;
}

DialogHand hand(bool save, const std::wstring& key = L"", std::function<void()> before = nullptr) {
  DialogHand h;
  h.expected = true;
  h.save = save;
  h.typeKey = key;
  h.beforeClosing = std::move(before);
  return h;
}

// Runs one complete click. The dialog thread and the box answerer must be in place before
// host.click(), because that call returns only after the command's modal windows are closed. The
// record and the flag are read after it returns and before host.done().
Outcome click(Click c) {
  Outcome out;
  Host host(c.model);
  LoadedPlugin loaded;
  std::wstring error;
  // EXPECT, not ASSERT: a fatal assertion needs a function returning void, and this one returns an
  // Outcome.
  EXPECT_TRUE(host.attach(createVimoPlugin(), loaded, error)) << toUtf8(error);
  if (c.init) host.init();

  std::thread hand;
  std::atomic<bool> dialogShown{false};
  if (c.dialog.expected) {
    // Captures locals by reference, which holds because the thread is joined before click()
    // returns. dialogShown is atomic since this thread writes it.
    hand = std::thread([&] {
      // The wait has a limit, so a dialog that never comes ends the thread with dialogShown still
      // false instead of blocking the join for good.
      HWND dialog = waitForWindow([] { return findOwnWindow(kSettingsDialogClass); }, 20000);
      if (!dialog) return;
      dialogShown = true;
      Sleep(100);
      if (!c.dialog.typeKey.empty()) setControlText(GetDlgItem(dialog, kKeyEditId), c.dialog.typeKey);
      // Must come before the button press: once the dialog closes, the command may send its next
      // request straight away and has to meet the changed answer.
      if (c.dialog.beforeClosing) c.dialog.beforeClosing();
      pressDialogButton(dialog, c.dialog.save ? IDOK : IDCANCEL);
    });
  }
  {
    // The answerer lives only for this block, around the click itself. Its list of seen boxes is
    // copied out before it is destroyed.
    BoxAnswerer boxes([&](const SeenBox& box) { return c.answer ? c.answer(box, host) : answerNo(box); });
    host.click(c.shift);
    out.boxes = boxes.seen();
  }
  // Joining first makes the value of dialogShown final before it is copied.
  if (hand.joinable()) hand.join();
  out.dialogShown = dialogShown;
  out.executeCalls = host.executeCalls();
  out.exporterEvents = host.application().exportRecord().events();
  out.runningAfter = exportRunning.load();
  host.done();
  // Checked here, so each test that goes through click() also requires the host's count to come
  // back to zero.
  EXPECT_EQ(host.release(), 0u);
  return out;
}

// Compares whole lines, not parts of them: "save dialog" does not match "save dialog: C:\..." here
// or in count().
bool contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int count(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class ExportCommand : public testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running, so a machine where the click cannot be
  // prepared reports a skip with its reason and not a failure.
  void SetUp() override {
    std::string reason;
    if (!prepareClick(service_, root_.path(), reason)) GTEST_SKIP() << reason;
  }
  // The tests expect the output root to be root_, with one subfolder named after the project file.
  std::wstring exportFolder(const std::wstring& name = L"Кухня") const { return root_ / name; }
  std::wstring objPath() const { return exportFolder() + L"\\Кухня.obj"; }
  // The body is placed inside a JSON string as it stands, so callers must escape its quotes
  // themselves, hence the triple backslashes in the tests. The answer is tied to the upload path
  // alone, and calling this again gives later requests the new answer.
  void answerUpload(int status, const std::string& body) {
    service_.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": " + std::to_string(status) +
                    ", \"body\": \"" + body + "\"}}}");
  }

  LoopbackService service_;
  ScratchFolder root_{L"vimo-export"};
};

// ---- step 9's four branches ----

TEST_F(ExportCommand, LoopbackWithoutKeyPushesTheFolderAndOpensTheAddress) {
  std::string marker = uniqueMarker();
  // The marker makes this run's address unique, so its line can be picked out of the browser
  // record. It also shows that the query part reaches the browser unchanged.
  std::wstring url = service_.url() + L"/?run=" + fromUtf8(marker);
  writeSetting(L"service", L"url", url);
  // An empty 204 is enough for a push to count as delivered: the address is still opened
  // afterwards.
  service_.answer("{\"status\": 204, \"body\": \"\"}");
  Outcome out = click(plainClick());

  EXPECT_TRUE(out.boxes.empty());
  EXPECT_FALSE(out.dialogShown);
  EXPECT_FALSE(out.runningAfter);
  EXPECT_EQ(listFiles(exportFolder()), L"oak.bmp Кухня.mtl Кухня.obj");
  EXPECT_TRUE(contains(out.exporterEvents, L"save dialog: " + objPath()));
  EXPECT_TRUE(contains(out.exporterEvents, L"options form: Экспорт"));
  std::vector<ServiceRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].json.find("\"path\": \"/api/vimo/push\""), std::string::npos) << requests[0].json;
  // The push carries only the folder's path, not the files. Backslashes have to be doubled to make
  // valid JSON, which is why the expected path goes through jsonEscape.
  EXPECT_EQ(requests[0].body, "{\"folder\":\"" + jsonEscape(toUtf8(exportFolder())) + "\"}");
  // Comparing with a list of one element checks the exact address and also that it was opened just
  // once.
  EXPECT_EQ(browserLinesWith(marker, 10000), std::vector<std::string>{toUtf8(url)});
  std::vector<std::wstring> log = logMessages();
  // Guards the three index reads below. Only the first three messages have a fixed position; the
  // later ones may stand anywhere in the log.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], L"VimoPlugin created");
  EXPECT_EQ(log[1], L"VIMO plug-in " VIMO_VERSION_WIDE);
  EXPECT_EQ(log[2], L"Execute clicked");
  EXPECT_TRUE(contains(log, L"OBJ created -> pushing via native WinHTTP to " + url));
  EXPECT_TRUE(contains(log, L"WinHTTP push status = 204"));
}

// With a key the files go up as a ZIP, and the browser gets the editorUrl from the service's
// answer, not the configured address.
TEST_F(ExportCommand, RemoteWithKeyUploadsAndOpensTheEditorAddress) {
  // capital letters do not count as the local machine, but the name still reaches it
  std::wstring url = service_.url(L"LOCALHOST");
  writeSetting(L"service", L"url", url);
  writeSetting(L"service", L"api_key", L"vimo_sk_live_42");
  std::string marker = uniqueMarker();
  answerUpload(200, "{\\\"editorUrl\\\": \\\"https://editor.example/m/" + marker + "\\\"}");
  Outcome out = click(plainClick());

  EXPECT_TRUE(out.boxes.empty());
  EXPECT_FALSE(out.dialogShown);
  std::vector<ServiceRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].json.find("/api/vimo/upload"), std::string::npos);
  EXPECT_NE(requests[0].json.find(toUtf8(L"\"name\": \"Кухня\"")), std::string::npos) << requests[0].json;
  EXPECT_NE(requests[0].json.find("Bearer vimo_sk_live_42"), std::string::npos);
  // rfind with position 0 is a starts-with test: the report on the received archive must open with
  // the line "valid".
  EXPECT_EQ(requests[0].zip.rfind("valid\n", 0), 0u) << requests[0].zip;
  EXPECT_NE(requests[0].zip.find(toUtf8(L"Кухня.obj")), std::string::npos) << requests[0].zip;
  EXPECT_EQ(browserLinesWith(marker, 10000),
            std::vector<std::string>{"https://editor.example/m/" + marker});
  std::vector<std::wstring> log = logMessages();
  EXPECT_TRUE(contains(log, L"OBJ created -> uploading ZIP to cloud SaaS: " + url));
  // The key is sent in the request but must not turn up in any log line.
  for (const std::wstring& line : log) EXPECT_EQ(line.find(L"vimo_sk_live_42"), std::wstring::npos) << toUtf8(line);
}

// A stored key outweighs a local address: the same kind of address without a key takes the push
// branch. The answer is 201 here, so success is not tied to 200 alone.
TEST_F(ExportCommand, LoopbackWithKeyGoesToTheCloudBranch) {
  writeSetting(L"service", L"url", service_.url());
  writeSetting(L"service", L"api_key", L"vimo_sk_local");
  std::string marker = uniqueMarker();
  answerUpload(201, "{\\\"editorUrl\\\": \\\"http://127.0.0.1/editor/" + marker + "\\\"}");
  Outcome out = click(plainClick());
  EXPECT_TRUE(out.boxes.empty());
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_NE(service_.requests()[0].json.find("/api/vimo/upload"), std::string::npos);
  EXPECT_EQ(browserLinesWith(marker, 10000).size(), 1u);
}

// The dialog interrupts the click but does not end it: the key typed there is stored and used for
// the upload in the same click, with no second click needed.
TEST_F(ExportCommand, RemoteWithoutKeyAsksForItAndGoesOnWithTheSavedKey) {
  std::wstring url = service_.url(L"LOCALHOST");
  writeSetting(L"service", L"url", url);
  std::string marker = uniqueMarker();
  answerUpload(200, "{\\\"editorUrl\\\": \\\"https://editor.example/k/" + marker + "\\\"}");
  Click c = plainClick();
  c.dialog = hand(true, L"vimo_sk_typed");
  Outcome out = click(c);
  EXPECT_TRUE(out.dialogShown);
  EXPECT_TRUE(out.boxes.empty());
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_NE(service_.requests()[0].json.find("Bearer vimo_sk_typed"), std::string::npos);
  EXPECT_EQ(browserLinesWith(marker, 10000).size(), 1u);
  EXPECT_EQ(readSetting(L"service", L"api_key", L""), L"vimo_sk_typed");
}

// The key is asked for before anything is exported, so cancelling leaves no exporter events and no
// folder behind.
TEST_F(ExportCommand, RemoteWithoutKeyCancelledEndsSilently) {
  writeSetting(L"service", L"url", L"https://cloud.example.com");
  Click c = plainClick();
  c.dialog = hand(false);
  Outcome out = click(c);
  EXPECT_TRUE(out.dialogShown);
  EXPECT_TRUE(out.boxes.empty());
  EXPECT_TRUE(out.exporterEvents.empty()) << "nothing may be exported";
  EXPECT_FALSE(folderExists(exportFolder()));
  EXPECT_FALSE(out.runningAfter);
}

struct ShiftCase {
  const char* name;
  bool save;
  // True where one box confirming the saved settings must follow the dialog.
  bool m2;
};
// googletest finds this by its name and prints the case name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

class ShiftHeld : public ExportCommand, public testing::WithParamInterface<ShiftCase> {};

// Address and key are both set, so the same click without Shift would export and upload. Shift is
// what stops it, whether the dialog is then saved or cancelled.
TEST_P(ShiftHeld, OpensTheDialogAndNeverExports) {
  writeSetting(L"service", L"url", service_.url());
  writeSetting(L"service", L"api_key", L"vimo_sk_configured");
  Click c = plainClick();
  c.shift = true;
  c.dialog = hand(GetParam().save);
  Outcome out = click(c);
  EXPECT_TRUE(out.dialogShown);
  EXPECT_TRUE(out.exporterEvents.empty());
  EXPECT_FALSE(folderExists(exportFolder()));
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_FALSE(out.runningAfter);
  if (GetParam().m2) {
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0].text, kSettingsSavedText);
    EXPECT_EQ(out.boxes[0].title, L"VIMO");
    EXPECT_EQ(out.boxes[0].icon, static_cast<UINT>(MB_ICONINFORMATION));
  } else {
    EXPECT_TRUE(out.boxes.empty());
  }
}

// The last argument turns the case name into the test's suffix, such as Saved, so names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Dialog, ShiftHeld,
                         testing::Values(ShiftCase{"Saved", true, true}, ShiftCase{"Cancelled", false, false}),
                         [](const testing::TestParamInfo<ShiftCase>& info) { return info.param.name; });

// ---- the local branch when the bridge does not answer ----

TEST_F(ExportCommand, BridgeOfflineStartsTheBridgeScript) {
  // Nothing listens on this port, so the push fails. Lower-case localhost and the absent key keep
  // the click in the local branch.
  std::wstring url = L"http://localhost:" + std::to_wstring(unusedPort());
  writeSetting(L"service", L"url", url);
  std::wstring script = root_ / L"vimo-export.ps1";
  writeFileBytes(script, "# bridge\n");
  writeSetting(L"service", L"bridge_script", script);
  ScratchFolder records;
  std::wstring record = records / L"standins.txt";
  // Set before the click so that a process started during it can inherit the path, and removed
  // straight after so that later tests do not write to this record.
  SetEnvironmentVariableW(L"VIMO_STANDIN_RECORD", record.c_str());
  Outcome out = click(plainClick());
  SetEnvironmentVariableW(L"VIMO_STANDIN_RECORD", nullptr);

  EXPECT_TRUE(out.boxes.empty());
  std::vector<std::wstring> log = logMessages();
  EXPECT_TRUE(contains(log, L"Server offline, falling back to local bridge starter..."));
  std::string started;
  // The script is started separately and may write its record after the click has returned, so the
  // file is polled up to 100 times with 100 ms between, about ten seconds, until it has content.
  for (int i = 0; i < 100 && (started = readFileBytes(record)).empty(); ++i) Sleep(100);
  // Script and folder must each be in quotes of their own, or a path with spaces would fall apart
  // into several arguments.
  EXPECT_NE(started.find(toUtf8(L"-File \"" + script + L"\" \"" + exportFolder() + L"\"")), std::string::npos)
      << started;
}

struct OfflineCase {
  const char* name;
  std::wstring url;        // empty: the setting is written empty
  std::wstring script;     // "missing": a path that does not exist
  // Empty means that the message shows the address as configured.
  std::wstring shownUrl;
};
void PrintTo(const OfflineCase& c, std::ostream* os) { *os << c.name; }

class BridgeOffline : public ExportCommand, public testing::WithParamInterface<OfflineCase> {};

TEST_P(BridgeOffline, TellsWhereTheModelWasSaved) {
  const OfflineCase& c = GetParam();
  // "unused" stands for an address with a free port, which is looked up when the test runs and not
  // when the case table is built.
  std::wstring url = c.url == L"unused" ? L"http://127.0.0.1:" + std::to_wstring(unusedPort()) : c.url;
  writeSetting(L"service", L"url", url);
  writeSetting(L"service", L"bridge_script", c.script == L"missing" ? root_ / L"nowhere.ps1" : c.script);
  Outcome out = click(plainClick());
  std::wstring shown = c.shownUrl.empty() ? url : c.shownUrl;
  ASSERT_EQ(out.boxes.size(), 1u);
  EXPECT_EQ(out.boxes[0].text, bridgeOfflineText(exportFolder(), shown));
  EXPECT_EQ(out.boxes[0].text.substr(out.boxes[0].text.size() - shown.size() - 1), shown + L".");
  EXPECT_EQ(out.boxes[0].title, L"VIMO");
  EXPECT_EQ(out.boxes[0].icon, static_cast<UINT>(MB_ICONINFORMATION));
  // A failed delivery does not cost the user the model: the OBJ stays on disk.
  EXPECT_TRUE(fileExists(objPath()));
  // With no script to start, the log must not claim that the fallback was taken.
  EXPECT_FALSE(contains(logMessages(), L"Server offline, falling back to local bridge starter..."));
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, BridgeOffline,
    testing::Values(OfflineCase{"NoScriptSetting", L"unused", L"", L""},
                    OfflineCase{"ScriptMissing", L"unused", L"missing", L""},
                    // an empty address is the default one, where nothing answers here
                    OfflineCase{"EmptyAddressIsTheDefault", L"", L"", L"http://localhost:8765"}),
    [](const testing::TestParamInfo<OfflineCase>& info) { return info.param.name; });

// ---- the cloud branch when the upload fails ----

const wchar_t kCloudTitle[] = L"VIMO — Облачная отправка";

// The default answer to a Yes/No box is No, so neither the settings dialog nor a second request
// may follow. The reason shown in the box is the "error" text from the service's answer.
TEST_F(ExportCommand, FailedUploadAnsweredNoEndsThere) {
  std::wstring url = service_.url();
  writeSetting(L"service", L"url", url);
  writeSetting(L"service", L"api_key", L"vimo_sk_bad");
  answerUpload(401, "{\\\"error\\\": \\\"Неверный API-ключ\\\"}");
  Outcome out = click(plainClick());
  ASSERT_EQ(out.boxes.size(), 1u);
  EXPECT_EQ(out.boxes[0].text, uploadFailedText(L"Неверный API-ключ", url));
  EXPECT_EQ(out.boxes[0].title, kCloudTitle);
  EXPECT_TRUE(out.boxes[0].hasYesNo);
  EXPECT_EQ(out.boxes[0].icon, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_FALSE(out.dialogShown);
  EXPECT_EQ(service_.requests().size(), 1u);
}

TEST_F(ExportCommand, FailedUploadYesThenCancelEndsThere) {
  writeSetting(L"service", L"url", service_.url());
  writeSetting(L"service", L"api_key", L"vimo_sk_bad");
  answerUpload(401, "{\\\"error\\\": \\\"Неверный API-ключ\\\"}");
  Click c = plainClick();
  // Yes goes only to the question about the failed upload; a plain box has no such button and gets
  // OK.
  c.answer = [](const SeenBox& box, Host&) { return box.hasYesNo ? IDYES : IDOK; };
  c.dialog = hand(false);
  Outcome out = click(c);
  EXPECT_TRUE(out.dialogShown);
  EXPECT_EQ(out.boxes.size(), 1u);
  EXPECT_EQ(service_.requests().size(), 1u);
}

// The service changes its answer while the dialog is open, so the two failures can be told apart:
// the second box must show the second reason, and the second request must carry the newly typed
// key.
TEST_F(ExportCommand, FailedUploadRetriedOnceAfterTheDialog) {
  writeSetting(L"service", L"url", service_.url());
  writeSetting(L"service", L"api_key", L"vimo_sk_bad");
  answerUpload(401, "{\\\"error\\\": \\\"Неверный API-ключ\\\"}");
  Click c = plainClick();
  c.answer = [](const SeenBox& box, Host&) { return box.hasYesNo ? IDYES : IDOK; };
  c.dialog = hand(true, L"vimo_sk_still_bad", [this] {
    answerUpload(403, "{\\\"error\\\": \\\"Ключ отозван\\\"}");
  });
  Outcome out = click(c);
  ASSERT_EQ(out.boxes.size(), 2u);
  EXPECT_EQ(out.boxes[1].text, retryFailedText(L"Ключ отозван"));
  EXPECT_EQ(out.boxes[1].title, L"VIMO");
  EXPECT_EQ(out.boxes[1].icon, static_cast<UINT>(MB_ICONWARNING));
  std::vector<ServiceRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u) << "there is no third attempt";
  EXPECT_NE(requests[1].json.find("Bearer vimo_sk_still_bad"), std::string::npos);
}

TEST_F(ExportCommand, RetryThatSucceedsOpensTheNewEditorAddress) {
  writeSetting(L"service", L"url", service_.url());
  writeSetting(L"service", L"api_key", L"vimo_sk_bad");
  answerUpload(401, "{\\\"error\\\": \\\"Неверный API-ключ\\\"}");
  std::string marker = uniqueMarker();
  Click c = plainClick();
  c.answer = [](const SeenBox& box, Host&) { return box.hasYesNo ? IDYES : IDOK; };
  // Capturing locals by reference is fine here, as click() joins the thread that calls this before
  // it returns.
  c.dialog = hand(true, L"vimo_sk_good", [&] {
    answerUpload(200, "{\\\"editorUrl\\\": \\\"https://editor.example/r/" + marker + "\\\"}");
  });
  Outcome out = click(c);
  EXPECT_EQ(out.boxes.size(), 1u);
  EXPECT_EQ(browserLinesWith(marker, 10000).size(), 1u);
}

// ---- a second click from inside the command's modal loops ----

TEST_F(ExportCommand, SecondClickDuringTheUploadQuestionIsTurnedAway) {
  // The flag stays set while the upload question is open. The host does call the command a second
  // time, so "Execute clicked" is logged twice, but that call must return without a save dialog,
  // an upload or a box of its own.
  writeSetting(L"service", L"url", service_.url());
  writeSetting(L"service", L"api_key", L"vimo_sk_bad");
  answerUpload(500, "{\\\"error\\\": \\\"Сервис недоступен\\\"}");
  Click c = plainClick();
  c.answer = [](const SeenBox&, Host& host) {
    // the user picks the command again while the question is open
    PostMessageW(host.mainWindow(), WM_COMMAND, kExportCommandId, 0);
    // Keeps the question open long enough for its message loop to deliver the posted command.
    // Answering at once could let the click arrive after the command had finished.
    Sleep(500);
    return IDNO;
  };
  Outcome out = click(c);
  EXPECT_EQ(out.executeCalls, 2);
  EXPECT_EQ(out.boxes.size(), 1u);
  std::vector<std::wstring> log = logMessages();
  EXPECT_EQ(count(log, L"Execute clicked"), 2);
  EXPECT_EQ(count(log, L"OBJ created -> uploading ZIP to cloud SaaS: " + service_.url()), 1);
  EXPECT_EQ(out.exporterEvents.front(), L"save dialog");
  EXPECT_EQ(count(out.exporterEvents, L"save dialog"), 1);
  EXPECT_FALSE(out.runningAfter);
}

// click() hands the host only to box answers, and no box is expected here. The test therefore
// builds the host itself and posts the second click from its own thread once the options form is
// up.
TEST_F(ExportCommand, SecondClickDuringTheExportersDialogsIsTurnedAway) {
  writeSetting(L"service", L"url", service_.url());
  service_.answer("{\"status\": 200, \"body\": \"\"}");
  ModelSpec model = standardModel();
  Host* seenHost = nullptr;
  std::thread clicker;
  Outcome out;
  {
    Host host(model);
    LoadedPlugin loaded;
    std::wstring error;
    // The clicker thread has not been started yet, so an early return from this assertion does not
    // destroy a running thread.
    ASSERT_TRUE(host.attach(createVimoPlugin(), loaded, error));
    host.init();
    seenHost = &host;
    clicker = std::thread([&] {
      if (waitForWindow([] { return findOwnWindow(kOptionsFormClass); }, 30000)) {
        PostMessageW(seenHost->mainWindow(), WM_COMMAND, kExportCommandId, 0);
      }
    });
    host.click(false);
    // Must be joined inside the block, since the thread uses the host through a pointer and the
    // host ends with the block.
    clicker.join();
    out.executeCalls = host.executeCalls();
    out.exporterEvents = host.application().exportRecord().events();
    host.done();
  }
  EXPECT_EQ(out.executeCalls, 2);
  EXPECT_EQ(count(out.exporterEvents, L"save dialog"), 1);
  EXPECT_EQ(count(logMessages(), L"Execute clicked"), 2);
  EXPECT_EQ(service_.requests().size(), 1u);
}

// ---- the exporter not found ----

struct NotFoundCase {
  const char* name;
  bool init;
  // Host entries as text, turned into the model's list by parseEntries.
  std::wstring entries;
  bool applicationMissing;
  bool logsQiError;
};
void PrintTo(const NotFoundCase& c, std::ostream* os) { *os << c.name; }

class ExporterNotFound : public ExportCommand, public testing::WithParamInterface<NotFoundCase> {};

// Unlike the upload question, this box must come up after the flag is cleared. A click made while
// it is open runs in full, so two boxes and two "Execute clicked" lines are expected.
TEST_P(ExporterNotFound, ShowsM1AfterClearingTheFlag) {
  const NotFoundCase& p = GetParam();
  writeSetting(L"service", L"url", service_.url());
  Click c = plainClick();
  c.init = p.init;
  c.model.applicationMissing = p.applicationMissing;
  std::wstring error;
  ASSERT_TRUE(parseEntries(p.entries, c.model.entries, error));
  // Lets only the first box post another click. Without the count, each new box would raise the
  // next one and the test would not end.
  std::atomic<int> boxes{0};
  c.answer = [&](const SeenBox&, Host& host) {
    // a click from inside the not-found box finds the command free again and runs: a second such box
    if (++boxes == 1) PostMessageW(host.mainWindow(), WM_COMMAND, kExportCommandId, 0);
    Sleep(300);
    return IDOK;
  };
  Outcome out = click(c);
  ASSERT_EQ(out.boxes.size(), 2u);
  for (const SeenBox& box : out.boxes) {
    EXPECT_EQ(box.text, kExporterNotFoundText);
    EXPECT_EQ(box.title, L"VIMO");
    EXPECT_EQ(box.icon, static_cast<UINT>(MB_ICONWARNING));
  }
  EXPECT_FALSE(out.runningAfter);
  EXPECT_FALSE(folderExists(exportFolder()));
  std::vector<std::wstring> log = logMessages();
  EXPECT_EQ(count(log, L"Execute clicked"), 2);
  // Two clicks ran, so a case that logs the error logs it twice.
  EXPECT_EQ(count(log, L"ERROR: QI IID_IApplication failed"), p.logsQiError ? 2 : 0);
}

// Three different causes lead to the same box: init() left out, no application interface, and
// entries without an OBJ module. Only the second one logs the interface error.
INSTANTIATE_TEST_SUITE_P(
    Host, ExporterNotFound,
    testing::Values(NotFoundCase{"NoHostObject", false, L"obj", false, false},
                    NotFoundCase{"NoApplicationInterface", true, L"obj", true, true},
                    NotFoundCase{"NoObjModule", true, L"module:export.dxf,plugin", false, false}),
    [](const testing::TestParamInfo<NotFoundCase>& info) { return info.param.name; });

// ---- the export folder ----

TEST_F(ExportCommand, ExportFolderLosesItsFilesButKeepsSubfolders) {
  writeSetting(L"service", L"url", service_.url());
  service_.answer("{\"status\": 200, \"body\": \"\"}");
  CreateDirectoryW(exportFolder().c_str(), nullptr);
  CreateDirectoryW((exportFolder() + L"\\старое").c_str(), nullptr);
  // The new export does not write this name, so its absence afterwards shows that the folder was
  // cleared and not just overwritten.
  writeFileBytes(exportFolder() + L"\\прошлый.obj", "old");
  writeFileBytes(exportFolder() + L"\\Кухня.obj", "old");
  writeFileBytes(exportFolder() + L"\\старое\\keep.txt", "keep");
  Outcome out = click(plainClick());
  EXPECT_EQ(listFiles(exportFolder()), L"oak.bmp Кухня.mtl Кухня.obj");
  EXPECT_EQ(readFileBytes(exportFolder() + L"\\старое\\keep.txt"), "keep");
  // The old file held three bytes, so a size above 1000 can only come from the new export.
  EXPECT_GT(fileSize(objPath()), 1000) << "the old file was not replaced";
  // the old OBJ was gone before the Save dialog, so no overwrite question came up
  EXPECT_TRUE(out.boxes.empty());
}

// The output root is the user's projects folder: the export folder is the project's own.
TEST_F(ExportCommand, ExportIntoTheProjectsFolderKeepsTheProjectAndTheUsersFiles) {
  writeSetting(L"service", L"url", service_.url());
  service_.answer("{\"status\": 200, \"body\": \"\"}");
  CreateDirectoryW(exportFolder().c_str(), nullptr);
  // Root plus project name gives the very folder the project lies in, so the clearing works among
  // the user's own files. The old OBJ must go, while the project and the document must stay.
  const std::wstring project = exportFolder() + L"\\Кухня.pro100";
  writeFileBytes(project, "project");
  writeFileBytes(exportFolder() + L"\\Смета.docx", "docx");
  writeFileBytes(exportFolder() + L"\\прошлый.obj", "old");
  Click c = plainClick();
  c.model.project.path = project;
  click(c);
  EXPECT_EQ(listFiles(exportFolder()), L"oak.bmp Кухня.mtl Кухня.obj Кухня.pro100 Смета.docx");
  EXPECT_EQ(readFileBytes(project), "project");
}

// Cancelling is the user's own choice, so it brings neither a box nor the "OBJ not found" log
// line. The folder is made before the Save dialog and is left behind empty.
TEST_F(ExportCommand, CancelledSaveDialogEndsSilently) {
  writeSetting(L"service", L"url", service_.url());
  Click c = plainClick();
  c.model.exporter.cancelSaveDialog = true;
  Outcome out = click(c);
  EXPECT_TRUE(contains(out.exporterEvents, L"save dialog cancelled"));
  EXPECT_TRUE(out.boxes.empty());
  for (const std::wstring& line : logMessages()) {
    EXPECT_EQ(line.find(L"OBJ not found"), std::wstring::npos) << toUtf8(line);
  }
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(folderExists(exportFolder()));
  EXPECT_EQ(listFiles(exportFolder()), L"");
  EXPECT_FALSE(out.runningAfter);
}

// The worker confirmed the Save dialog with the export path, and still no OBJ is there.
TEST_F(ExportCommand, ConfirmedSaveDialogWithoutAnObjTellsTheUser) {
  writeSetting(L"service", L"url", service_.url());
  Click c = plainClick();
  c.model.exporter.failWrite = true;
  Outcome out = click(c);
  // Shows that the exporter was given the expected path, so the missing file comes from the failed
  // write and not from a different target.
  EXPECT_TRUE(contains(out.exporterEvents, L"write failed " + objPath()));
  ASSERT_EQ(out.boxes.size(), 1u);
  EXPECT_EQ(out.boxes[0].title, L"VIMO");
  EXPECT_EQ(out.boxes[0].text, objNotSavedText(objPath()));
  EXPECT_EQ(out.boxes[0].icon, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_EQ(count(logMessages(), L"OBJ not found after the Save dialog: " + objPath()), 1);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_FALSE(out.runningAfter);
}

TEST_F(ExportCommand, OptionsFormLeftToTheUserWhenSwitchedOff) {
  writeSetting(L"service", L"url", service_.url());
  writeSetting(L"export", L"auto_confirm_options", L"0");
  service_.answer("{\"status\": 200, \"body\": \"\"}");
  std::atomic<bool> stoodAlone{false};
  std::thread user([&] {
    HWND form = waitForWindow([] { return findOwnWindow(kOptionsFormClass); }, 30000);
    if (!form) return;
    // Leaves time for an automatic confirmation to happen, if there were one. A form still visible
    // after this has been left to the user.
    Sleep(1500);
    stoodAlone = IsWindowVisible(form) != 0;
    // Posted, not sent, so this thread does not wait for the form to handle the click. The button
    // is found by its caption, Отмена.
    PostMessageW(FindWindowExW(form, nullptr, kFormButtonClass, L"Отмена"), BM_CLICK, 0, 0);
  });
  Outcome out = click(plainClick());
  user.join();
  EXPECT_TRUE(stoodAlone);
  EXPECT_TRUE(contains(out.exporterEvents, L"options form cancelled"));
  EXPECT_FALSE(fileExists(objPath()));
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(ExportCommand, NoOutputRootMeansTheDocumentsFolder) {
  // A null value removes the key from the file, which is not the same as storing an empty one.
  WritePrivateProfileStringW(L"export", L"output_root", nullptr, settingsPath().c_str());
  writeSetting(L"service", L"url", service_.url());
  service_.answer("{\"status\": 200, \"body\": \"\"}");
  wchar_t documents[MAX_PATH] = {};
  ASSERT_GE(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents), 0);
  std::wstring folder = std::wstring(documents) + L"\\VIMO_Экспорт\\Кухня";
  // This folder lies in the real Documents, outside the scratch folder. It is removed before the
  // click so that an old OBJ cannot satisfy the check, and again at the end to leave nothing
  // behind.
  removeTree(folder);
  click(plainClick());
  EXPECT_TRUE(fileExists(folder + L"\\Кухня.obj"));
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].body, "{\"folder\":\"" + jsonEscape(toUtf8(folder)) + "\"}");
  removeTree(folder);
}

TEST_F(ExportCommand, NewProjectIsNamedByDefault) {
  writeSetting(L"service", L"url", service_.url());
  service_.answer("{\"status\": 200, \"body\": \"\"}");
  Click c = plainClick();
  // A project never saved has no path to take a name from, so the default name serves for both the
  // folder and the OBJ.
  c.model.project.path = L"";
  click(c);
  EXPECT_TRUE(fileExists(root_ / L"PRO100_Проект\\PRO100_Проект.obj"));
}

// ---- the two helpers on their own ----

TEST(IsLoopbackUrl, LooksForEitherTextWithCase) {
  // The check is a plain, case-sensitive text search over the whole address, not a look at the
  // host name: mylocalhost.example counts as local, LOCALHOST does not. The upload tests rely on
  // the latter to reach this machine by the remote branch.
  struct { const wchar_t* url; bool loopback; } cases[] = {
      {L"http://localhost:8765", true},   {L"http://127.0.0.1", true},
      {L"https://mylocalhost.example", true}, {L"https://cloud.example/127.0.0.1/x", true},
      {L"http://LOCALHOST:8765", false},  {L"http://Localhost", false},
      {L"http://127.0.0.2", false},       {L"http://[::1]:8765", false},
      {L"", false},                        {L"https://cloud.vimo3d.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLoopbackUrl(c.url), c.loopback) << toUtf8(c.url);
}

TEST(ClearExportFolder, DeletesFilesOnlyAndCopesWithWhatItCannotDelete) {
  ScratchFolder folder;
  writeFileBytes(folder / L"a.obj", "a");
  writeFileBytes(folder / L"b.mtl", "b");
  writeFileBytes(folder / L"защищён.txt", "c");
  // Windows refuses to delete a read-only file, which gives the clearing one file it cannot
  // remove. It must carry on and still delete the others.
  SetFileAttributesW((folder / L"защищён.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  CreateDirectoryW((folder / L"sub").c_str(), nullptr);
  writeFileBytes(folder / L"sub\\d.bmp", "d");
  clearExportFolder(folder.path());
  EXPECT_EQ(listFiles(folder.path()), L"защищён.txt");
  EXPECT_EQ(listFiles(folder / L"sub"), L"d.bmp");
  clearExportFolder(folder / L"missing");  // a folder that cannot be listed is left alone
  // Clearing must not create the folder either.
  EXPECT_FALSE(folderExists(folder / L"missing"));
}

}  // namespace
