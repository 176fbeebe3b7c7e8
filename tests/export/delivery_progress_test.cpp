// The delivery off the host's UI thread, in the stand-in host in this process: the host's
// window disabled meanwhile, the progress window with its texts, its bar and its Cancel, a
// cancel in each step, a quit or the end of the session during the delivery, and a second click.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <thread>

#include "command_line.h"
#include "delivery_thread.h"
#include "async_request.h"
#include "export_command.h"
#include "export_support.h"
#include "host.h"
#include "plugin_object.h"
#include "process_list.h"
#include "progress_window.h"
#include "progress_window_reading.h"
#include "scratch.h"
#include "settings.h"
#include "text_encoding.h"
#include "window_driver.h"

using namespace standin;

namespace {

const std::wstring kProject = L"C:\\Проекты\\Кухня.pro";
const std::wstring kCancelledLine = L"Export cancelled by user";
const std::wstring kCancelledAfterUploadLine = L"Export cancelled by user after the upload was sent";
constexpr unsigned long long kBigFileBytes = 200000000ULL;

// Read in one call: the text may change between asking for its length and reading it.
LONG_PTR barPermille(HWND window) {
  // The bar's position is read from its window's extra bytes at offset 0, on a scale of 0 to 1000
  // or as kProgressIndeterminate. Once the window is gone the call gives 0.
  return GetWindowLongPtrW(GetDlgItem(window, kProgressBarId), 0);
}

// Other test programs of the prefix may run a program of that name for a moment; the one a
// cancel failed to end would still sleep for a minute.
bool processRunning(const wchar_t* exeName) {
  // True takes 40 sightings in a row, 50 ms apart, so a process has about two seconds to go away.
  // One check that finds none is enough for false.
  for (int i = 0; i < 40; ++i) {
    if (!standins::processRunning(exeName)) return false;
    Sleep(50);
  }
  return true;
}

std::vector<std::wstring> leftoverArchives(const std::wstring& tempFolder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  // No match and a missing folder both end in INVALID_HANDLE_VALUE, and so in an empty list.
  HANDLE search = FindFirstFileW((tempFolder + L"\\vimo_upload_*.zip").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled the first entry, so it is stored before the next one is
  // asked for.
  do {
    names.push_back(entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

// Whole lines are compared. kCancelledAfterUploadLine begins with the words of kCancelledLine but
// is not counted as one, which is what lets the tests tell the two endings apart.
int count(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// With a search position of 0, rfind can match only at the very start of the line and does not
// scan the rest.
bool anyStartsWith(const std::vector<std::wstring>& lines, const std::wstring& start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::wstring& line) { return line.rfind(start, 0) == 0; });
}

// What click() saw. The flags start at the failing values, so a result that was never filled in
// does not pass for a good one. returnedAt is a GetTickCount value, to be compared with times
// taken by the test's own thread.
struct Outcome {
  std::vector<SeenBox> boxes;
  int executeCalls = 0;
  DWORD returnedAt = 0;
  bool hostEnabledAfter = false;
  bool runningAfter = true;
};

class LongDelivery : public testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!prepareClick(service_, root_.path(), reason)) GTEST_SKIP() << reason;
    // a temporary folder of the test's own: other test programs of the prefix pack archives too
    CreateDirectoryW(temp_.c_str(), nullptr);
    wchar_t old[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(L"TMP", old, MAX_PATH);
    // GetEnvironmentVariableW returns 0 for an unset variable and the needed size when the buffer
    // is too small; only a length between the two means that old holds the value.
    if (length > 0 && length < MAX_PATH) oldTmp_ = old;
    // This changes the whole process, which the plug-in shares with the test; child processes
    // started from now on inherit it too.
    SetEnvironmentVariableW(L"TMP", temp_.c_str());
  }
  void TearDown() override {
    // An empty oldTmp_ stands for a variable that was not set, and passing null removes it again
    // instead of leaving it empty.
    SetEnvironmentVariableW(L"TMP", oldTmp_.empty() ? nullptr : oldTmp_.c_str());
    service_.clear();
  }
  std::vector<std::wstring> leftovers() const { return leftoverArchives(temp_); }

  // Named after the project file: the project Кухня.pro is exported to the folder Кухня under the
  // test's root.
  std::wstring exportFolder() const { return root_ / L"Кухня"; }
  std::wstring objPath() const { return exportFolder() + L"\\Кухня.obj"; }
  void cloudSettings() {
    writeSetting(L"service", L"url", service_.url());
    writeSetting(L"service", L"api_key", L"vimo_sk_progress");
  }
  // A large file in a subfolder of the export folder, which the export leaves alone and the
  // archive takes along.
  void addBigFile(unsigned long long size) {
    // CreateDirectoryW makes one level at a time, so the parent comes first. A folder that already
    // exists only makes the call fail, and the result is not looked at.
    CreateDirectoryW(exportFolder().c_str(), nullptr);
    CreateDirectoryW((exportFolder() + L"\\большое").c_str(), nullptr);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(writeIncompressible(exportFolder() + L"\\большое\\blob.bin", size));
  }

  // One click in a host of this process; during() runs on a thread of its own meanwhile and
  // sees the host as a user would. Message boxes are answered by answer (default: No or OK).
  Outcome click(ModelSpec model, const std::function<void(Host&)>& during,
                std::function<int(const SeenBox&, Host&)> answer = nullptr) {
    // The calling thread plays the host's UI thread and is held in host.click until the command
    // returns. That is why during() has to be started before the click, and why it drives the
    // windows from another thread by messages.
    Outcome out;
    Host host(model);
    LoadedPlugin loaded;
    std::wstring error;
    EXPECT_TRUE(host.attach(createVimoPlugin(), loaded, error)) << toUtf8(error);
    host.init();
    std::thread hand;
    if (during) hand = std::thread([&] { during(host); });
    {
      BoxAnswerer boxes([&](const SeenBox& box) { return answer ? answer(box, host) : answerNo(box); });
      host.click(false);
      // Taken before the join below, so the time that during() still needs after the command's
      // return does not count.
      out.returnedAt = GetTickCount();
      out.hostEnabledAfter = IsWindowEnabled(host.mainWindow()) != 0;
      out.boxes = boxes.seen();
    }
    // during() holds a reference to the host, so it has to finish before the host is shut down.
    // The join also makes everything it wrote visible to the test, and a thread still joinable at
    // its destruction would end the program.
    if (hand.joinable()) hand.join();
    out.executeCalls = host.executeCalls();
    out.runningAfter = exportRunning.load();
    host.done();
    // A count of 0 shows that nobody still holds a reference to the host after the plug-in was let
    // go.
    EXPECT_EQ(host.release(), 0u);
    return out;
  }

  static ModelSpec model(SceneKind scene = SceneKind::Small) {
    ModelSpec m;
    m.entries = defaultEntries();
    m.project.path = kProject;
    m.exporter.scene = scene;
    return m;
  }

  LoopbackService service_;
  ScratchFolder root_{L"vimo-progress"};
  // Built from root_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::wstring temp_ = root_ / L"temp";
  std::wstring oldTmp_;
};

// ---- a cancel in each step ----

enum class CancelBy { button, escape, closeBox };

// The cases below fill these members by position, so a new one belongs at the end with a default
// value; inserted in between, it would shift the values of the cases.
struct CancelCase {
  const char* name;
  SceneKind scene;
  const wchar_t* knob;      // the stand-in that sleeps through its step
  std::wstring step;        // what the progress window shows meanwhile
  CancelBy by;
  std::string service;      // how the service takes the upload or the push (answer.json members)
  bool bigFile;             // 40 MiB more in the export, so the upload takes a while
  std::wstring exportedFiles;
  DWORD settleMs = 0;       // from the step showing to the click
  bool bridge = false;      // the push to the local bridge instead of the upload
  // The cases that cancel while the upload's answer is awaited set the other wording, because by
  // then the whole archive has been sent.
  std::wstring cancelLine = kCancelledLine;
};
// GoogleTest calls this to print the parameter by its name instead of as raw bytes.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelDuringStep : public LongDelivery, public testing::WithParamInterface<CancelCase> {
 protected:
  // Done here and not at the end of the test, so that the copied optimizer also goes when an
  // assertion ended the test early; left in place, it would be found beside the plug-in by later
  // tests. For cases that copied none, the deletion just fails.
  void TearDown() override {
    DeleteFileW((pluginFolder() + L"\\vimo-opt.exe").c_str());
    LongDelivery::TearDown();
  }
};

// Looks for the quoted key with its colon and reads the digits behind it; the 3 stands for the two
// quotes and the colon. For "received_length", 15 characters long, reading starts 18 characters
// after the match, and strtoull skips a blank there. A missing key gives 0, the same as a recorded
// 0.
unsigned long long recordedNumber(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":");
  return at == std::string::npos ? 0 : std::strtoull(json.c_str() + at + key.size() + 3, nullptr, 10);
}

// The tallies are running totals for the whole process, so equality means that no request is open
// at all, including those of earlier tests. With 3 made and 2 freed on closing, one still lingers.
bool allRequestsClosed(const RequestContextTally& t) {
  return t.made == t.freedOnClosing && t.made == t.destroyed;
}

// The click runs on this thread while a second thread waits for the step, cancels in the way the
// case names and notes the time. After that the test checks how fast the command returned, the
// log, the files and processes left over, and last the request that closes in the background.
TEST_P(CancelDuringStep, EndsWithinASecondAndLeavesOnlyTheExport) {
  const CancelCase& c = GetParam();
  // Part of the address a browser would be given, so that lines of other runs are not mistaken for
  // this one's.
  std::string marker = uniqueMarker();
  std::string answer = "\"status\": 200, \"body\": \"{\\\"editorUrl\\\": \\\"https://editor.example/c/" +
                       marker + "\\\"}\"";
  // The case's members come after the default ones, and some repeat the status: DrippingAnswer
  // counts on its 503 to hold and not the 200 before it.
  if (!c.service.empty()) answer += ", " + c.service;
  if (c.bridge) {
    // After a delivered push the browser is sent to this very url, so the marker travels in its
    // query.
    writeSetting(L"service", L"url", service_.url() + L"/?cancel=" + fromUtf8(marker));
    service_.answer("{\"by_path\": {\"/api/vimo/push\": {" + answer + "}}}");
  } else {
    cloudSettings();
    service_.answer("{\"by_path\": {\"/api/vimo/upload\": {" + answer + "}}}");
  }
  if (c.bigFile) addBigFile(40u << 20);
  // an optimizer beside the plug-in that sleeps instead of slimming the OBJ
  if (c.scene == SceneKind::Kitchen) {
    ASSERT_TRUE(CopyFileW((programFolder() + L"\\vimo-standin-optimizer.exe").c_str(),
                          (pluginFolder() + L"\\vimo-opt.exe").c_str(), FALSE));
  }
  // Child processes inherit the variable. Their sleep of 60 s is far longer than the second
  // allowed below, so the command can pass only by ending the child, not by waiting for it.
  if (c.knob) SetEnvironmentVariableW(c.knob, L"60000");

  // The tallies never start again from zero within the process, so this test's share is the
  // difference from here.
  const RequestContextTally before = requestContextTally();
  // It stays 0 when the step never showed, and the ASSERT after the click reports that instead of
  // computing a time from it.
  std::atomic<DWORD> cancelledAt{0};
  std::atomic<long> piecesAtClick{0};
  std::atomic<bool> hostDisabled{false};
  Outcome out = click(model(c.scene), [&](Host& host) {
    HWND window = waitForStep(c.step, 60000);
    if (!window) return;
    Sleep(c.settleMs);
    hostDisabled = !IsWindowEnabled(host.mainWindow());
    // Read just before the cancel is posted, so one more piece may still go out between this line
    // and the moment the cancel takes effect; the check below allows for exactly that one.
    piecesAtClick = requestContextTally().piecesIssued;
    cancelledAt = GetTickCount();
    switch (c.by) {
      case CancelBy::button: pressDialogButton(window, IDCANCEL); break;
      case CancelBy::escape: postKey(GetDlgItem(window, IDCANCEL), VK_ESCAPE); break;
      // The same message that Windows sends when the user clicks the close box.
      case CancelBy::closeBox: PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
  });
  if (c.knob) SetEnvironmentVariableW(c.knob, nullptr);

  ASSERT_NE(cancelledAt.load(), 0u) << "the progress window never showed the step";
  // Unsigned subtraction gives the right span even if the tick counter wrapped round to 0 in
  // between.
  DWORD took = out.returnedAt - cancelledAt;
  EXPECT_LT(took, 1000u);
  EXPECT_TRUE(hostDisabled);
  EXPECT_TRUE(out.hostEnabledAfter);
  EXPECT_FALSE(out.runningAfter);
  EXPECT_TRUE(out.boxes.empty());
  EXPECT_FALSE(findProgressWindow());
  // the archive went with its handle, at once
  EXPECT_TRUE(leftovers().empty());
  std::vector<std::wstring> log = logMessages();
  EXPECT_EQ(count(log, c.cancelLine), 1);
  // With the line above, this shows that the other wording was not logged either: one line for the
  // cancel, and the right one.
  EXPECT_EQ(count(log, kCancelledLine) + count(log, kCancelledAfterUploadLine), 1);
  EXPECT_FALSE(anyStartsWith(log, L"Cloud upload HTTP status"));
  EXPECT_FALSE(anyStartsWith(log, L"WinHTTP push status"));
  // An optimizer ended by the cancel must not be reported as one that failed by itself.
  EXPECT_FALSE(anyStartsWith(log, L"vimo-opt.exe skipped or failed"));
  // the children were ended and waited for; nothing temporary is left
  EXPECT_FALSE(processRunning(L"vimo-opt.exe"));
  EXPECT_FALSE(processRunning(L"tar.exe"));
  EXPECT_FALSE(fileExists(exportFolder() + L"\\__vimo_opt.tmp"));
  // The subfolder made by addBigFile is not part of the expected list: the cases with the big file
  // name the same three files as those without it.
  EXPECT_EQ(listFiles(exportFolder()), c.exportedFiles);
  if (c.scene == SceneKind::Kitchen) {
    EXPECT_EQ(fileSize(objPath()), 26737294) << "the OBJ as exported";
  }

  // the abandoned request lingers until WinHTTP reports it closing, and only then goes
  RequestContextTally after = requestContextTally();
  // Waiting ends 30 s after the cancel at the latest; a request still open by then fails the check
  // below instead of hanging the test.
  while (!allRequestsClosed(after) && GetTickCount() - cancelledAt < 30000) {
    Sleep(10);
    after = requestContextTally();
  }
  const DWORD lingered = GetTickCount() - cancelledAt;
  EXPECT_TRUE(allRequestsClosed(after)) << after.made << " made, " << after.freedOnClosing
                                        << " freed on closing, " << after.destroyed << " destroyed";
  // Optimizing and packing come before anything is sent, so a cancel there must not have made a
  // request at all.
  const bool requested = c.step != L"Оптимизация модели…" && c.step != L"Упаковка в ZIP…";
  EXPECT_EQ(after.made - before.made, requested ? 1 : 0);
  EXPECT_LE(after.piecesIssued - piecesAtClick, 1) << "a piece issued after the cancel";
  std::cout << "[ figure ] cancel during " << c.name << ": " << took << " ms";
  if (requested) std::cout << "; the request lingered " << lingered << " ms";
  std::cout << "\n";
  if (c.bigFile) {
    // what the service got stops short of the archive
    std::vector<ServiceRequest> got;
    // Up to 200 rounds of 50 ms, so 10 s, for the service to finish its record; entries whose json
    // is still empty are passed over.
    for (int i = 0; i < 200 && got.empty(); ++i, Sleep(50)) {
      for (const ServiceRequest& r : service_.requests()) {
        if (!r.json.empty()) got.push_back(r);
      }
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LT(recordedNumber(got[0].json, "received_length"),
              recordedNumber(got[0].json, "declared_length"));
  }
  // Watches for 1.5 s, since a browser opened wrongly might show up only after the command has
  // returned.
  EXPECT_TRUE(browserLinesWith(marker, 1500).empty());
}

// At 2000000 bytes a second, the 41943040 bytes of the 40 MiB file take about 21 s, so the cancel
// falls well inside the upload.
const std::string kSlowReader = "\"read_bytes_per_s\": 2000000, \"mode\": \"discard\"";

INSTANTIATE_TEST_SUITE_P(
    Steps, CancelDuringStep,
    testing::Values(
        CancelCase{"Optimizer", SceneKind::Kitchen, L"VIMO_STANDIN_OPTIMIZER_SLEEP_MS",
                   L"Оптимизация модели…", CancelBy::button, "", false,
                   L"oak.bmp Кухня.mtl Кухня.obj фасад_белый.bmp"},
        CancelCase{"Packing", SceneKind::Small, L"VIMO_STANDIN_TAR_SLEEP_MS", L"Упаковка в ZIP…",
                   CancelBy::escape, "", false, L"oak.bmp Кухня.mtl Кухня.obj"},
        CancelCase{"Upload", SceneKind::Small, nullptr, L"Отправка в облако VIMO…",
                   CancelBy::closeBox, kSlowReader, true, L"oak.bmp Кухня.mtl Кухня.obj"},
        // the service stops reading: the write under way blocks
        CancelCase{"BlockedWrite", SceneKind::Small, nullptr, L"Отправка в облако VIMO…",
                   CancelBy::button, "\"stall_after\": 1048576, \"stall_ms\": 6000, \"mode\": \"discard\"",
                   true, L"oak.bmp Кухня.mtl Кухня.obj", 1500},
        CancelCase{"AnswerNeverComes", SceneKind::Small, nullptr, L"Ожидание ответа VIMO…",
                   CancelBy::button, "\"delay_ms\": 6000", false, L"oak.bmp Кухня.mtl Кухня.obj",
                   0, false, kCancelledAfterUploadLine},
        CancelCase{"DrippingAnswer", SceneKind::Small, nullptr, L"Ожидание ответа VIMO…",
                   // a failed answer: a 2xx counts as delivered whatever becomes of its body
                   CancelBy::button, "\"status\": 503, \"mode\": \"drip\", \"drip_ms\": 200", false,
                   L"oak.bmp Кухня.mtl Кухня.obj", 1000, false, kCancelledAfterUploadLine},
        CancelCase{"PushAnswerAwaited", SceneKind::Small, nullptr, L"Передача в локальный мост…",
                   CancelBy::button, "\"status\": 204, \"delay_ms\": 4000", false,
                   L"oak.bmp Кухня.mtl Кухня.obj", 0, true}),
    [](const testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

// ---- a second export while the first one's request lingers ----

TEST_F(LongDelivery, SecondExportRunsWhileTheAbandonedRequestLingers) {
  // The first upload is cancelled while its answer is still 6 s away, then a second export runs to
  // its end. The tallies show that the first request is still open when the second starts, and
  // that the two share no context.
  cloudSettings();
  std::string first = uniqueMarker(), second = uniqueMarker();
  const std::string late = "{\"by_path\": {\"/api/vimo/upload\": {\"status\": 200, \"delay_ms\": 6000, "
                           "\"body\": \"{\\\"editorUrl\\\": \\\"https://editor.example/late/" + first + "\\\"}\"}}}";
  service_.answer(late);
  const RequestContextTally before = requestContextTally();
  Outcome cancelled = click(model(), [&](Host&) {
    if (HWND window = waitForStep(L"Ожидание ответа VIMO…", 10000)) pressDialogButton(window, IDCANCEL);
  });
  ASSERT_EQ(count(logMessages(), kCancelledAfterUploadLine), 1);
  const RequestContextTally between = requestContextTally();
  ASSERT_EQ(between.made - before.made, 1);
  ASSERT_EQ(between.freedOnClosing, before.freedOnClosing) << "the first request still lingers";

  service_.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 200, \"body\": "
                  "\"{\\\"editorUrl\\\": \\\"https://editor.example/next/" + second + "\\\"}\"}}}");
  Outcome next = click(model(), nullptr);
  EXPECT_TRUE(next.boxes.empty());
  EXPECT_EQ(browserLinesWith(second, 10000),
            std::vector<std::string>{"https://editor.example/next/" + second});
  const RequestContextTally after = requestContextTally();
  EXPECT_EQ(after.made - before.made, 2) << "a request and a context of its own";
  std::vector<ServiceRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Neither request may have got a cut or mixed archive: the service's findings are the same for
  // both, and the line below checks that they begin with the verdict "valid".
  EXPECT_EQ(requests[0].zip, requests[1].zip) << "each carried a whole archive of its own";
  EXPECT_EQ(requests[1].zip.rfind("valid\n", 0), 0u) << requests[1].zip;
  EXPECT_TRUE(leftovers().empty());
  // the first one closes when its late answer comes, and only its own context goes with it
  RequestContextTally closed = requestContextTally();
  // Up to 1000 rounds of 10 ms, so 10 s, which is longer than the 6 s the first answer is held
  // back.
  for (int i = 0; i < 1000 && !allRequestsClosed(closed); ++i, Sleep(10)) closed = requestContextTally();
  EXPECT_TRUE(allRequestsClosed(closed));
  // The late answer carries an editor address too, and it must not open a browser for an export
  // the user cancelled.
  EXPECT_TRUE(browserLinesWith(first, 500).empty());
}

// ---- a cancel racing the answer ----

// The answer comes about when the progress window shows, 400 ms into the delivery (packing
// included), and the click follows the window at once: either may come first, and the outcome
// follows what did.
class CancelRacingTheAnswer : public LongDelivery, public testing::WithParamInterface<int> {};

// Neither ending is a failure here. The log tells which one happened, and everything else has to
// agree with it: the browser opened and no cancel line, or one cancel line and no browser.
TEST_P(CancelRacingTheAnswer, OutcomeMatchesWhatTheServiceRecorded) {
  cloudSettings();
  std::string marker = uniqueMarker();
  service_.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 200, \"delay_ms\": " +
                  std::to_string(GetParam()) + ", \"body\": \"{\\\"editorUrl\\\": "
                  "\\\"https://editor.example/race/" + marker + "\\\"}\"}}}");
  std::atomic<bool> clicked{false};
  Outcome out = click(model(), [&](Host&) {
    HWND window = waitForStep(L"Ожидание ответа VIMO…", 3000);
    // No window within 3 s means that the answer won before there was anything to click; clicked
    // then stays false.
    if (!window) return;
    pressDialogButton(window, IDCANCEL);
    clicked = true;
  });
  std::vector<ServiceRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The answer is awaited only after the last byte has gone, so the service must have the whole
  // archive whichever side won.
  EXPECT_EQ(recordedNumber(requests[0].json, "received_length"),
            recordedNumber(requests[0].json, "declared_length"));
  std::vector<std::wstring> log = logMessages();
  const bool delivered = anyStartsWith(log, L"Cloud upload HTTP status = 200");
  std::cout << "[ figure ] answer after " << GetParam() << " ms, click "
            << (clicked ? "made" : "too late") << ": " << (delivered ? "delivered" : "cancelled")
            << "\n";
  EXPECT_TRUE(out.boxes.empty());
  EXPECT_TRUE(out.hostEnabledAfter);
  if (delivered) {
    EXPECT_EQ(count(log, kCancelledLine) + count(log, kCancelledAfterUploadLine), 0);
    EXPECT_EQ(browserLinesWith(marker, 10000),
              std::vector<std::string>{"https://editor.example/race/" + marker});
  } else {
    // Without a click, nothing could have cancelled the delivery.
    EXPECT_TRUE(clicked);
    EXPECT_EQ(count(log, kCancelledAfterUploadLine), 1) << "the whole archive had gone";
    EXPECT_EQ(count(log, kCancelledLine), 0);
    EXPECT_TRUE(browserLinesWith(marker, 1500).empty());
  }
}

// The values lie around the moment the window shows. With 340 ms, for example, packing and sending
// that take 60 ms together put the answer right at the 400 ms mark.
INSTANTIATE_TEST_SUITE_P(AnswerDelays, CancelRacingTheAnswer, testing::Values(260, 300, 340, 380),
                         [](const testing::TestParamInfo<int>& info) {
                           return "After" + std::to_string(info.param) + "ms";
                         });

// ---- the progress window ----

TEST_F(LongDelivery, BridgeThatAnswersLateShowsTheWindowAndTurnsASecondClickAway) {
  std::string marker = uniqueMarker();
  std::wstring url = service_.url() + L"/?late=" + fromUtf8(marker);
  writeSetting(L"service", L"url", url);
  // The window shows after about 400 ms, which leaves some 1.6 s to read it and to pick the
  // command again before the answer ends the delivery.
  service_.answer("{\"by_path\": {\"/api/vimo/push\": {\"status\": 204, \"delay_ms\": 2000}}}");
  // Filled by the thread of during() and read here only after click() has joined it, so it needs
  // no lock.
  struct Seen {
    std::wstring title, model, bytes;
    LONG_PTR bar = 0;
    HWND owner = nullptr;
    bool hostDisabled = false;
    LOGFONTW font{};
  } seen;
  std::atomic<bool> shown{false};
  HWND mainWindow = nullptr;
  Outcome out = click(model(), [&](Host& host) {
    mainWindow = host.mainWindow();
    HWND window = waitForStep(L"Передача в локальный мост…", 10000);
    if (!window) return;
    shown = true;
    seen.title = windowText(window);
    seen.model = controlText(window, kProgressModelId);
    seen.bytes = controlText(window, kProgressBytesId);
    seen.bar = barPermille(window);
    seen.owner = GetWindow(window, GW_OWNER);
    seen.hostDisabled = !IsWindowEnabled(host.mainWindow());
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(window, kProgressStepId), WM_GETFONT, 0, 0));
    // Posted and not sent, so that it goes through the queue of the host's thread as a real menu
    // choice does, in the middle of the first delivery.
    GetObjectW(font, sizeof(seen.font), &seen.font);
    // the user picks the command again while the delivery runs
    PostMessageW(host.mainWindow(), WM_COMMAND, kExportCommandId, 0);
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(seen.title, kProgressWindowTitle);
  EXPECT_EQ(seen.model, L"Модель: Кухня");
  EXPECT_EQ(seen.bytes, L"");
  EXPECT_EQ(seen.bar, kProgressIndeterminate);
  EXPECT_EQ(seen.owner, mainWindow);
  EXPECT_TRUE(seen.hostDisabled);
  EXPECT_STREQ(seen.font.lfFaceName, L"Segoe UI");
  HDC screen = GetDC(nullptr);
  // A negative height asks for the character height in pixels. Nine points at 96 dots per inch
  // give -(9 * 96 / 72) = -12.
  EXPECT_EQ(seen.font.lfHeight, -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72));
  ReleaseDC(nullptr, screen);

  // The second click did reach the plug-in and was logged, but the next checks allow one push and
  // one request only: it was turned away without a box.
  EXPECT_EQ(out.executeCalls, 2);
  std::vector<std::wstring> log = logMessages();
  EXPECT_EQ(count(log, L"Execute clicked"), 2);
  EXPECT_EQ(count(log, L"OBJ created -> pushing via native WinHTTP to " + url), 1);
  EXPECT_EQ(service_.requests().size(), 1u);
  EXPECT_TRUE(out.boxes.empty());
  EXPECT_TRUE(out.hostEnabledAfter);
  EXPECT_FALSE(findProgressWindow());
  EXPECT_EQ(browserLinesWith(marker, 10000), std::vector<std::string>{toUtf8(url)});
}

// At 40000000 bytes a second the 200000000 bytes take about 5 s. Meanwhile a thread samples the
// text and the bar every 100 ms, and the samples are checked once the delivery is over.
TEST_F(LongDelivery, UploadOf200MegabytesShowsTheBytesSentAndItsBar) {
  cloudSettings();
  std::string marker = uniqueMarker();
  service_.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 200, \"mode\": \"discard\", "
                  "\"read_bytes_per_s\": 40000000, \"body\": \"{\\\"editorUrl\\\": "
                  "\\\"https://editor.example/big/" + marker + "\\\"}\"}}}");
  addBigFile(kBigFileBytes);
  struct Sample {
    std::wstring bytes;
    LONG_PTR bar;
  };
  std::vector<Sample> samples;
  Outcome out = click(model(), [&](Host&) {
    HWND window = waitForStep(L"Отправка в облако VIMO…", 60000);
    // The window is destroyed when the delivery ends, and that ends the sampling.
    while (window && IsWindow(window)) {
      // the text and the bar of one refresh: the bar read before and after the text agrees
      for (int tries = 0; tries < 10; ++tries) {
        LONG_PTR before = barPermille(window);
        std::wstring bytes = controlText(window, kProgressBytesId);
        if (barPermille(window) != before) continue;
        samples.push_back({bytes, before});
        break;
      }
      Sleep(100);
    }
  });
  ASSERT_GE(samples.size(), 5u) << "the upload of 200 MB took under half a second";
  double lastSent = -1;
  bool between = false;
  for (const Sample& s : samples) {
    if (s.bytes.empty()) continue;  // the window was going
    double sent = 0, total = 0;
    std::wstring text = s.bytes;
    // swscanf expects a decimal point in the C locale, while the window shows a comma.
    std::replace(text.begin(), text.end(), L',', L'.');
    ASSERT_EQ(swscanf(text.c_str(), L"%lf из %lf МБ", &sent, &total), 2) << toUtf8(s.bytes);
    // Formatting the numbers read must give the same text again. 12,3 becomes 12897484 bytes after
    // truncation, which is 12.2999992 MB and is rounded back to 12,3.
    EXPECT_EQ(s.bytes, uploadBytesText(static_cast<unsigned long long>(sent * 1048576),
                                       static_cast<unsigned long long>(total * 1048576)))
        << "one decimal, a decimal comma";
    // 200000000 / 1048576 is 190.73, shown as 190,7. The tolerance leaves room for the rounding
    // and for the small exported files packed along.
    EXPECT_NEAR(total, kBigFileBytes / 1048576.0, 0.2);
    EXPECT_GE(sent, lastSent);
    lastSent = sent;
    // The bar works with exact bytes and the text with one decimal. At a total of 190.7 that
    // rounding moves the ratio by less than one permille, so 3 is enough.
    EXPECT_NEAR(static_cast<double>(s.bar), sent / total * 1000, 3) << toUtf8(s.bytes);
    // At least one sample must lie strictly between the ends; a bar that jumped from empty to full
    // would not pass.
    between = between || (s.bar > 0 && s.bar < 1000);
  }
  EXPECT_TRUE(between) << "the bar moved with the bytes";
  EXPECT_TRUE(out.boxes.empty());
  EXPECT_TRUE(out.hostEnabledAfter);
  EXPECT_EQ(browserLinesWith(marker, 10000).size(), 1u);
  EXPECT_TRUE(leftovers().empty());
}

TEST(ProgressTexts, BytesInMegabytesWithADecimalComma) {
  const unsigned long long mebibyte = 1048576;
  // The integer divisions drop a fraction, so both values lie just below 12.3 and 45.6; the text
  // has to round them and not cut them off.
  EXPECT_EQ(uploadBytesText(12 * mebibyte + 3 * mebibyte / 10, 45 * mebibyte + 6 * mebibyte / 10),
            L"12,3 из 45,6 МБ");
  EXPECT_EQ(uploadBytesText(0, 190 * mebibyte), L"0,0 из 190,0 МБ");
  // A total of 0 gives no ratio to show, so the bar is indeterminate instead of dividing by zero.
  // The next line shows that packing has no ratio either, even with numbers at hand.
  EXPECT_EQ(progressPermille(DeliveryStep::uploading, 0, 0), kProgressIndeterminate);
  EXPECT_EQ(progressPermille(DeliveryStep::packing, 5, 10), kProgressIndeterminate);
  EXPECT_EQ(progressPermille(DeliveryStep::uploading, 5, 10), 500);
}

// A delivery to the cloud, or else to the bridge.
struct DeliveryCase {
  const char* name;
  bool cloud;
};
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class QuickDelivery : public LongDelivery, public testing::WithParamInterface<DeliveryCase> {};

// A second thread looks for the progress window every 10 ms for as long as the click lasts. The
// service answers without delay here, so the delivery should be over before the window is due.
TEST_P(QuickDelivery, ShowsNoWindow) {
  std::string marker = uniqueMarker();
  if (GetParam().cloud) {
    cloudSettings();
    service_.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 200, \"body\": "
                    "\"{\\\"editorUrl\\\": \\\"https://editor.example/q/" + marker + "\\\"}\"}}}");
  } else {
    writeSetting(L"service", L"url", service_.url() + L"/?quick=" + fromUtf8(marker));
    service_.answer("{\"status\": 204, \"body\": \"\"}");
  }
  std::atomic<bool> stop{false}, windowSeen{false};
  std::thread watcher([&] {
    while (!stop) {
      if (findProgressWindow()) windowSeen = true;
      Sleep(10);
    }
  });
  Outcome out = click(model(), nullptr);
  stop = true;
  // Joined before windowSeen is judged, so that a last look still under way counts too.
  watcher.join();
  EXPECT_FALSE(windowSeen);
  EXPECT_TRUE(out.boxes.empty());
  EXPECT_TRUE(out.hostEnabledAfter);
  EXPECT_EQ(browserLinesWith(marker, 10000).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(SmallRoom, QuickDelivery,
                         testing::Values(DeliveryCase{"Cloud", true}, DeliveryCase{"Bridge", false}),
                         [](const testing::TestParamInfo<DeliveryCase>& info) { return info.param.name; });

// ---- the host's window on the ways out that show a box ----

class BoxAfterDelivery : public LongDelivery, public testing::WithParamInterface<DeliveryCase> {};

// The state is read inside the box's answerer, so while the box is open. Checking after the
// command alone would miss a host window enabled only once the box had closed.
TEST_P(BoxAfterDelivery, FindsTheHostWindowEnabledAgain) {
  if (GetParam().cloud) {
    cloudSettings();
    service_.answer("{\"by_path\": {\"/api/vimo/upload\": {\"status\": 401, \"delay_ms\": 600, "
                    "\"body\": \"{\\\"error\\\": \\\"Неверный API-ключ\\\"}\"}}}");
  } else {
    // Nothing listens on that port, so the push fails by itself and the box about it follows.
    writeSetting(L"service", L"url", L"http://127.0.0.1:" + std::to_wstring(unusedPort()));
  }
  // -1 means that no box came, which is different from a box over a disabled window, 0.
  std::atomic<int> enabledAtBox{-1};
  Outcome out = click(model(), nullptr, [&](const SeenBox& box, Host& host) {
    enabledAtBox = IsWindowEnabled(host.mainWindow()) ? 1 : 0;
    return answerNo(box);
  });
  ASSERT_EQ(out.boxes.size(), 1u);
  EXPECT_EQ(enabledAtBox.load(), 1);
  EXPECT_TRUE(out.hostEnabledAfter);
  EXPECT_FALSE(findProgressWindow());
}

INSTANTIATE_TEST_SUITE_P(Failures, BoxAfterDelivery,
                         testing::Values(DeliveryCase{"UploadFailed", true},
                                         DeliveryCase{"BridgeOffline", false}),
                         [](const testing::TestParamInfo<DeliveryCase>& info) { return info.param.name; });

// ---- the host quitting during the delivery ----

struct QuitCase {
  const char* name;
  bool endSession;  // else WM_QUIT
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class HostQuits : public LongDelivery, public testing::WithParamInterface<QuitCase> {};

TEST_P(HostQuits, CancelsTheDeliveryAndPassesTheQuitOn) {
  std::string marker = uniqueMarker();
  writeSetting(L"service", L"url", service_.url() + L"/?quit=" + fromUtf8(marker));
  // the push waits for an answer that comes late: a call that only its time-out ends
  service_.answer("{\"by_path\": {\"/api/vimo/push\": {\"status\": 204, \"delay_ms\": 4000}}}");
  // click() runs the host on this thread, so this is the thread whose message loop has to receive
  // the quit.
  const DWORD uiThread = GetCurrentThreadId();
  std::atomic<DWORD> sentAt{0};
  Outcome out = click(model(), [&](Host&) {
    HWND window = waitForStep(L"Передача в локальный мост…", 10000);
    if (!window) return;
    sentAt = GetTickCount();
    if (GetParam().endSession) {
      // The time limit keeps the helper thread from hanging if the window's thread does not take
      // the message.
      SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 5000, nullptr);
    } else {
      PostThreadMessageW(uiThread, WM_QUIT, 7, 0);
    }
  });
  MSG quit{};
  // The quit has to be in the queue again for the host's own loop to find. It is taken out here
  // because it would otherwise end the message loop of a later test on this thread.
  bool quitQueued = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
  ASSERT_NE(sentAt.load(), 0u);
  // Less than the 4000 ms the answer is held back, so the command returned because of the cancel
  // and not because the answer came.
  EXPECT_LT(out.returnedAt - sentAt, 3000u);
  std::cout << "[ figure ] " << GetParam().name << " during a push waiting for its answer: "
            << out.returnedAt - sentAt << " ms\n";
  EXPECT_EQ(quitQueued, !GetParam().endSession);
  if (quitQueued) {
    // The exit code 7 posted above must come through unchanged; a quit posted anew with another
    // code would fail here.
    EXPECT_EQ(quit.wParam, 7u);
  }
  EXPECT_EQ(count(logMessages(), kCancelledLine), 1);
  EXPECT_TRUE(out.boxes.empty()) << "no box about the bridge";
  EXPECT_TRUE(out.hostEnabledAfter);
  EXPECT_TRUE(browserLinesWith(marker, 1500).empty());
}

INSTANTIATE_TEST_SUITE_P(Messages, HostQuits,
                         testing::Values(QuitCase{"Quit", false}, QuitCase{"EndSession", true}),
                         [](const testing::TestParamInfo<QuitCase>& info) { return info.param.name; });

// ---- which window is the host's ----

TEST(FindHostWindow, IsTheForegroundWindowOrElseAVisibleOneOfThisProcess) {
  // Any visible top-level window of the process will do as the host's, so a plain STATIC window
  // stands for it.
  HWND own = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                             100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(own);
  SetForegroundWindow(own);
  EXPECT_EQ(findHostWindow(), own);
  HWND second = CreateWindowExW(0, L"STATIC", L"second", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                200, 100, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(second);
  // Both windows are visible now, so this shows that the foreground one is preferred and not
  // simply the first one found.
  EXPECT_EQ(findHostWindow(), second);
  DestroyWindow(second);
  DestroyWindow(own);
  // no window of this process: none
  EXPECT_EQ(findHostWindow(), nullptr);
}

}  // namespace
