// The export command against either family of Save dialog the host may show (the classic one
// and the newer item dialog): the same export, the same overwrite answer, the same cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

#include "export_command.h"
#include "command_line.h"
#include "export_support.h"
#include "host.h"
#include "plugin_object.h"
#include "scratch.h"
#include "text_encoding.h"
#include "window_driver.h"

using namespace standin;

namespace {

struct Family {
  const char* name;
  SaveDialogKind kind;
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

struct ClickResult {
  std::vector<std::wstring> events;  // the exporter's
  std::vector<SeenBox> boxes;        // every message box that came up
  bool runningAfter = true;
};

class SaveDialogFamily : public testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    std::string reason;
    if (!prepareClick(service_, root_.path(), reason)) GTEST_SKIP() << reason;
    writeSetting(L"service", L"url", service_.url());
    service_.answer("{\"status\": 204, \"body\": \"\"}");
  }

  // One click in the stand-in host. Boxes with Yes and No are left to the worker; any other box
  // is answered OK so that a failure cannot hang the run.
  ClickResult click(bool cancelSave = false) {
    ModelSpec model;
    model.entries = defaultEntries();
    model.project.path = L"C:\\Проекты\\Кухня.pro";
    model.exporter.saveDialog = GetParam().kind;
    model.exporter.cancelSaveDialog = cancelSave;
    Host host(model);
    LoadedPlugin loaded;
    std::wstring error;
    EXPECT_TRUE(host.attach(createVimoPlugin(), loaded, error)) << toUtf8(error);
    host.init();
    ClickResult run;
    {
      BoxAnswerer boxes([](const SeenBox& box) { return box.hasYesNo ? 0 : IDOK; });
      host.click(false);
      run.boxes = boxes.seen();
    }
    run.events = host.application().exportRecord().events();
    run.runningAfter = exportRunning.load();
    host.done();
    EXPECT_EQ(host.release(), 0u);
    return run;
  }

  std::wstring folder() const { return root_ / L"Кухня"; }
  std::wstring objPath() const { return folder() + L"\\Кухня.obj"; }

  LoopbackService service_;
  ScratchFolder root_{L"vimo-family"};
};

bool contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_P(SaveDialogFamily, ExportsAndPushesWithoutAnyHumanInput) {
  ClickResult run = click();
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_FALSE(run.runningAfter);
  EXPECT_EQ(run.events, (std::vector<std::wstring>{L"save dialog", L"save dialog: " + objPath(), L"options form",
                                                   L"options form: Экспорт", L"wrote " + objPath()}));
  EXPECT_EQ(listFiles(folder()), L"oak.bmp Кухня.mtl Кухня.obj");
  std::vector<ServiceRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "{\"folder\":\"" + jsonEscape(toUtf8(folder())) + "\"}");
}

// A viewer held the old OBJ open while the command cleared the folder, so it is still there
// when the Save dialog comes up: the overwrite question is the worker's to answer.
TEST_P(SaveDialogFamily, OldFileThatCouldNotBeDeletedIsReplacedAfterTheQuestion) {
  ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr));
  ASSERT_TRUE(writeFileBytes(objPath(), "old"));
  HANDLE viewer = CreateFileW(objPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> rescued{false};
  std::thread viewerAndRescue([&] {
    waitForWindow(findFileDialog, 20000);
    CloseHandle(viewer);
    // a question nobody answers would hold the export for good: say No and cancel instead
    if (WaitForSingleObject(ended, 30000) != WAIT_TIMEOUT) return;
    rescued = true;
    while (WaitForSingleObject(ended, 200) == WAIT_TIMEOUT) {
      if (HWND box = findMessageBox()) pressDialogButton(box, IDNO);
      if (HWND dialog = findFileDialog()) pressDialogButton(dialog, IDCANCEL);
    }
  });
  ClickResult run = click();
  SetEvent(ended);
  viewerAndRescue.join();
  CloseHandle(ended);

  EXPECT_FALSE(rescued) << "the overwrite question was not answered";
  // the question itself, gone again before the test's hands could read it
  EXPECT_EQ(run.boxes.size(), 1u);
  EXPECT_TRUE(contains(run.events, L"wrote " + objPath()));
  EXPECT_GT(fileSize(objPath()), 1000) << "the old file was not replaced";
  EXPECT_EQ(service_.requests().size(), 1u);
}

TEST_P(SaveDialogFamily, CancelledSaveDialogEndsSilently) {
  ClickResult run = click(true);
  EXPECT_EQ(run.events, (std::vector<std::wstring>{L"save dialog", L"save dialog cancelled"}));
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(listFiles(folder()), L"");
  EXPECT_FALSE(run.runningAfter);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SaveDialogFamily,
                         testing::Values(Family{"Classic", SaveDialogKind::Classic},
                                         Family{"Item", SaveDialogKind::Item}),
                         [](const testing::TestParamInfo<Family>& info) { return info.param.name; });

}  // namespace
