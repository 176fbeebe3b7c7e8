// The export command against either family of Save dialog the host may show (the classic one
// and the newer item dialog): the same export, the same overwrite answers, the same cancel.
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
  ClickResult click(bool cancelSave = false, FileNameQuirk quirk = FileNameQuirk::None,
                    const std::wstring& otherFileName = L"") {
    ModelSpec model;
    model.entries = defaultEntries();
    model.project.path = L"C:\\Проекты\\Кухня.pro";
    model.exporter.saveDialog = GetParam().kind;
    model.exporter.cancelSaveDialog = cancelSave;
    model.exporter.fileNameQuirk = quirk;
    model.exporter.otherFileName = otherFileName;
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
  // no box but the question itself, which the worker may answer before the test's hands see it
  // at all, or before they could read it
  EXPECT_LE(run.boxes.size(), 1u);
  for (const SeenBox& box : run.boxes) {
    EXPECT_TRUE(box.hasYesNo || box.text.empty()) << toUtf8(box.text);
  }
  EXPECT_TRUE(contains(run.events, L"wrote " + objPath()));
  EXPECT_GT(fileSize(objPath()), 1000) << "the old file was not replaced";
  EXPECT_EQ(service_.requests().size(), 1u);
}

// The box shows another name the first time it is typed into: the path is typed once more and
// the export goes where it belongs.
TEST_P(SaveDialogFamily, ReadBackThatDiffersOnceStillExportsIntoTheFolder) {
  const std::wstring elsewhere = root_ / L"Другой.obj";
  ClickResult run = click(false, FileNameQuirk::ShowsOtherNameOnce, elsewhere);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_TRUE(contains(run.events, L"wrote " + objPath()));
  EXPECT_FALSE(fileExists(elsewhere));
  EXPECT_EQ(service_.requests().size(), 1u);
  for (const std::wstring& line : logMessages()) {
    EXPECT_EQ(line.find(L"Save dialog"), std::wstring::npos) << toUtf8(line);
  }
}

// The dialog keeps another name, a file of the user's beside the export folder, and asks to
// replace it: No, nothing is written, and the command says why.
TEST_P(SaveDialogFamily, QuestionAboutAnotherFileIsAnsweredNoAndTheCommandSaysSo) {
  const std::wstring usersFile = root_ / L"Смета.obj";
  ASSERT_TRUE(writeFileBytes(usersFile, "the user's own"));
  ClickResult run = click(false, FileNameQuirk::KeepsOtherName, usersFile);

  EXPECT_EQ(run.events, (std::vector<std::wstring>{L"save dialog", L"save dialog cancelled"}));
  EXPECT_TRUE(readFileBytes(usersFile) == "the user's own") << "the user's file was overwritten";
  EXPECT_EQ(listFiles(folder()), L"");
  EXPECT_TRUE(service_.requests().empty());
  std::vector<SeenBox> told;
  std::string seen;
  for (const SeenBox& box : run.boxes) {
    seen += toUtf8(box.title + L": " + box.text) + (box.hasYesNo ? " (yes/no)\n" : "\n");
    // the question itself may be gone before the test's hands could read it
    if (!box.hasYesNo && !box.text.empty()) told.push_back(box);
  }
  ASSERT_EQ(told.size(), 1u) << seen;
  EXPECT_EQ(told[0].text, kOtherFileOfferedText);
  EXPECT_EQ(told[0].title, L"VIMO");
  EXPECT_EQ(told[0].icon, static_cast<UINT>(MB_ICONWARNING));
  std::vector<std::wstring> log = logMessages();
  EXPECT_TRUE(contains(log, L"Save dialog file name reads back as: " + usersFile));
  EXPECT_TRUE(contains(log, L"Save dialog offered to replace another file; answered No"));
  EXPECT_FALSE(run.runningAfter);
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
