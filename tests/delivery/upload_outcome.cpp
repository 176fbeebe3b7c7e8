/*
 * Runs one upload the way the export command does and compares what the user would be told with a
 * row of the outcome table. deliverAsTheCommandDoes passes uploadModel to runOffUiThread, checks
 * that the window and the thread are gone, and returns the outcome. expectTold then takes that
 * outcome together with the process's log, so it has to be called before the log is cleared. SetUp
 * connects the service before the export folder is made.
 */
#include "upload_outcome.h"

#include <cwchar>
#include <memory>

#include "delivery_thread.h"
#include "export_command.h"
#include "progress_window.h"

namespace {

// Megabytes as the boxes count them.
std::wstring megabytes(size_t bytes) {
  wchar_t text[32];
  // The decimal point becomes the comma of the Russian texts: 1572864 bytes give "1.5" and then
  // "1,5".
  swprintf(text, 32, L"%.1f", bytes / (1024.0 * 1024.0));
  for (wchar_t* c = text; *c; ++c) {
    if (*c == L'.') *c = L',';
  }
  return text;
}

bool logHas(const std::vector<std::string>& log, const std::string& line) {
  // The "…" takes three bytes in UTF-8, hence the 3. A line ending in it is matched by its
  // beginning, so "WinHTTP error …" accepts whatever number follows.
  const bool prefix = line.size() > 3 && line.compare(line.size() - 3, 3, "…") == 0;
  const std::string start = prefix ? line.substr(0, line.size() - 3) : line;
  for (const std::string& l : log) {
    if (prefix ? l.rfind(start, 0) == 0 : l == line) return true;
  }
  return false;
}

// Any window of the class in this process, shown or hidden.
struct ClassSearch {
  const wchar_t* className;
  HWND found = nullptr;
};
BOOL CALLBACK ownWindowOfClass(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<ClassSearch*>(parameter);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  // EnumWindows also lists the windows of other processes, so the class alone is not enough. TRUE
  // goes on to the next window, FALSE stops at the first match.
  if (process != GetCurrentProcessId() || wcscmp(name, search->className) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

// The delivering thread returns right after it has said the work is done: it gets this long to
// end, far more than it needs; one still there after it is left behind.
constexpr DWORD kThreadEndMs = 5000;

}  // namespace

// more is inserted as raw JSON before the closing brace, so unless it is empty it must begin with
// a comma.
std::string statusAnswer(int status, const std::string& more) {
  return "{\"status\":" + std::to_string(status) + ",\"body\":\"<html>gateway</html>\"" + more + "}";
}

void UploadOutcomeTest::SetUp() {
  std::string reason;
  ASSERT_TRUE(service_.connect(reason)) << reason;
  service_.clear();
  UploadExport::SetUp();
}

void UploadOutcomeTest::addBigTexture() {
  std::string noise(8 << 20, '\0');
  unsigned state = 12345;
  // The fixed seed gives the same bytes in every run. Bits 23 to 30 of the state are used because
  // the low bits of such a generator repeat after short periods.
  for (char& b : noise) b = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
  writeBytes(folder_ + L"\\textures\\noise.png", noise);
}

UploadOutcome UploadOutcomeTest::deliverAsTheCommandDoes(const std::wstring& url,
                                                         const HttpTimeouts& timeouts) {
  struct Shared {
    UploadOutcome outcome;
    HANDLE thread = nullptr;
  };
  // The lambda holds its own reference, so a thread still running after this function returns
  // writes into live memory.
  auto shared = std::make_shared<Shared>();
  const std::wstring folder = folder_;
  const bool uncancelled = runOffUiThread(
      nullptr, kModel, [shared, url, folder, timeouts](DeliveryControl& control) {
        // GetCurrentThread gives a pseudo-handle that means whichever thread uses it; the
        // duplicate names the delivering thread for the wait below.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                        &shared->thread, SYNCHRONIZE, FALSE, 0);
        shared->outcome = uploadModel(url, L"vimo_sk_key", folder, kModel, timeouts, &control);
      });
  EXPECT_TRUE(uncancelled);
  ClassSearch progress{kProgressWindowClass};
  EnumWindows(ownWindowOfClass, reinterpret_cast<LPARAM>(&progress));
  EXPECT_EQ(progress.found, nullptr) << "the progress window outlives the delivery";
  EXPECT_NE(shared->thread, nullptr) << "the upload ran on no thread of its own";
  if (shared->thread) {
    EXPECT_EQ(WaitForSingleObject(shared->thread, kThreadEndMs), WAIT_OBJECT_0)
        << "the delivering thread outlives the delivery";
    CloseHandle(shared->thread);
  }
  return shared->outcome;
}

void UploadOutcomeTest::expectTold(const OutcomeCase& c, const UploadOutcome& outcome,
                                   const std::wstring& url, size_t archiveBytes) {
  auto log = logMessages();
  EXPECT_TRUE(logHas(log, c.log)) << c.log << "\nlog:\n" << ::testing::PrintToString(log);
  EXPECT_TRUE(leftoverArchives().empty());

  if (c.box == Box::none) {
    EXPECT_TRUE(outcome.delivered);
    // the body came too late to be read: the service's own address opens
    EXPECT_EQ(outcome.editorUrl, url);
    return;
  }
  EXPECT_FALSE(outcome.delivered);
  EXPECT_TRUE(outcome.editorUrl.empty()) << "the browser opens nothing";
  const UploadFailureBox box = uploadFailureBox(outcome, url);
  EXPECT_STREQ(box.title, L"VIMO — Облачная отправка");
  EXPECT_EQ(box.style & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
  // the settings and a second upload are offered only where they can help
  EXPECT_EQ((box.style & MB_TYPEMASK) == MB_YESNO, c.box == Box::question);
  if (c.box == Box::unanswered) {
    EXPECT_TRUE(outcome.unanswered);
    EXPECT_EQ(box.text, kUnansweredUploadText);
    return;
  }
  EXPECT_FALSE(outcome.unanswered);
  std::wstring reason = c.reason == L"=" ? L"Ошибка отправки архива на сервер " + url : c.reason;
  // The row's reason stops at "Архив (", so an archive of 8388608 bytes completes it to "Архив
  // (8,0 МБ) больше, чем принимает сервер."
  if (outcome.status == 413) {
    reason += megabytes(archiveBytes) + L" МБ) больше, чем принимает сервер.";
  }
  EXPECT_EQ(box.text, c.box == Box::question ? uploadFailedText(reason, url)
                                             : uploadRefusedText(reason, url));
}
