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
#include "save_dialog_boxes.h"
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

// One click in the stand-in host on this model. The Save dialog's own boxes are left to the
// worker; the plug-in's are answered OK.
ClickResult clickInHost(const ModelSpec& model) {
  Host host(model);
  LoadedPlugin loaded;
  std::wstring error;
  EXPECT_TRUE(host.attach(createVimoPlugin(), loaded, error)) << toUtf8(error);
  host.init();
  ClickResult run;
  {
    BoxAnswerer boxes([](const SeenBox& box) { return box.title == kMessageTitle ? IDOK : 0; });
    host.click(false);
    run.boxes = boxes.seen();
  }
  run.events = host.application().exportRecord().events();
  run.runningAfter = exportRunning.load();
  host.done();
  EXPECT_EQ(host.release(), 0u);
  return run;
}

class SaveDialogFamily : public testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    std::string reason;
    if (!prepareClick(service_, root_.path(), reason)) GTEST_SKIP() << reason;
    writeSetting(L"service", L"url", service_.url());
    service_.answer("{\"status\": 204, \"body\": \"\"}");
  }

  ClickResult click(bool cancelSave = false, FileNameQuirk quirk = FileNameQuirk::None,
                    const std::wstring& otherFileName = L"",
                    SaveDialogTrouble trouble = SaveDialogTrouble::None, const std::wstring& ownPath = L"") {
    ModelSpec model;
    model.entries = defaultEntries();
    model.project.path = L"C:\\Проекты\\Кухня.pro";
    model.exporter.saveDialog = GetParam().kind;
    model.exporter.cancelSaveDialog = cancelSave;
    model.exporter.fileNameQuirk = quirk;
    model.exporter.otherFileName = otherFileName;
    model.exporter.saveDialogTrouble = trouble;
    model.exporter.saveDialogOwnPath = ownPath;
    return clickInHost(model);
  }

  std::wstring folder() const { return root_ / L"Кухня"; }
  std::wstring objPath() const { return folder() + L"\\Кухня.obj"; }

  LoopbackService service_;
  ScratchFolder root_{L"vimo-family"};
};

bool contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<SeenBox> toldByThePlugin(const std::vector<SeenBox>& boxes) {
  std::vector<SeenBox> told;
  for (const SeenBox& box : boxes) {
    if (box.title == kMessageTitle) told.push_back(box);
  }
  return told;
}

// The log's lines about the Save dialog.
std::vector<std::wstring> saveDialogLog() {
  std::vector<std::wstring> lines;
  for (const std::wstring& line : logMessages()) {
    if (line.rfind(L"Save dialog", 0) == 0 || line.rfind(L"OBJ not found", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::wstring oneLine(std::wstring text) {
  std::replace(text.begin(), text.end(), L'\n', L' ');
  return text;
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

// The dialog keeps another name, a file of the user's beside the export folder: the path is not
// confirmed, nothing is written, and the command says where to save by hand.
TEST_P(SaveDialogFamily, NameThatDoesNotReadBackIsNeverConfirmed) {
  const std::wstring usersFile = root_ / L"Смета.obj";
  ASSERT_TRUE(writeFileBytes(usersFile, "the user's own"));
  ClickResult run = click(false, FileNameQuirk::KeepsOtherName, usersFile);

  EXPECT_EQ(run.events, (std::vector<std::wstring>{L"save dialog", L"save dialog cancelled"}));
  EXPECT_TRUE(readFileBytes(usersFile) == "the user's own") << "the user's file was overwritten";
  EXPECT_EQ(listFiles(folder()), L"");
  EXPECT_TRUE(service_.requests().empty());
  std::vector<SeenBox> told = toldByThePlugin(run.boxes);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, pathNotTakenText(folder()));
  EXPECT_EQ(told[0].icon, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_TRUE(contains(logMessages(), L"Save dialog file name reads back as: " + usersFile));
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

// ---- what a Save dialog may do with the worker's typing and confirm ----

enum class Landing {
  ExportFolder,  // the export, as it should be
  OwnFolder,     // under the dialog's own name in its own folder
  Nowhere,
};

struct TroubleCase {
  const char* name;
  SaveDialogTrouble trouble;
  const wchar_t* ownPath;  // below the output root
  bool oldObjHeld;         // an old OBJ in the export folder that a viewer holds while it is cleared
  Landing landing;
};
void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }

struct TroubleParam {
  TroubleCase trouble;
  Family family;
};
void PrintTo(const TroubleParam& p, std::ostream* os) { *os << p.trouble.name << "/" << p.family.name; }

class SaveDialogTroubles : public testing::TestWithParam<TroubleParam> {
 protected:
  void SetUp() override {
    std::string reason;
    if (!prepareClick(service_, root_.path(), reason)) GTEST_SKIP() << reason;
    writeSetting(L"service", L"url", service_.url());
    service_.answer("{\"status\": 204, \"body\": \"\"}");
    ASSERT_TRUE(CreateDirectoryW(usersFolder().c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(usersFolder() + L"\\Смета.obj", "the user's own"));
    ASSERT_TRUE(CreateDirectoryW(lastUsedFolder().c_str(), nullptr));
  }

  ClickResult click(const TroubleCase& c) {
    ModelSpec model;
    model.entries = defaultEntries();
    model.project.path = L"C:\\Проекты\\Кухня.pro";
    model.exporter.saveDialog = GetParam().family.kind;
    model.exporter.saveDialogTrouble = c.trouble;
    model.exporter.saveDialogOwnPath = root_ / c.ownPath;
    return clickInHost(model);
  }

  std::wstring folder() const { return root_ / L"Кухня"; }
  std::wstring objPath() const { return folder() + L"\\Кухня.obj"; }
  std::wstring usersFolder() const { return root_ / L"Свои"; }
  std::wstring lastUsedFolder() const { return root_ / L"Последняя"; }

  LoopbackService service_;
  ScratchFolder root_{L"vimo-troubles"};
};

TEST_P(SaveDialogTroubles, NeverEndSilentlyNorTouchTheUsersFolder) {
  const TroubleCase& c = GetParam().trouble;
  const SaveDialogKind kind = GetParam().family.kind;
  const std::wstring ownPath = root_ / c.ownPath;
  HANDLE viewer = INVALID_HANDLE_VALUE;
  std::thread viewerLetsGo;
  if (c.oldObjHeld) {
    ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr));
    ASSERT_TRUE(writeFileBytes(objPath(), "old"));
    viewer = CreateFileW(objPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    viewerLetsGo = std::thread([viewer] {
      waitForWindow(findFileDialog, 20000);
      CloseHandle(viewer);
    });
  }
  ClickResult run = click(c);
  if (viewerLetsGo.joinable()) viewerLetsGo.join();

  // what the dialog showed, what the plug-in then says and logs
  std::wstring boxText;
  switch (c.trouble) {
    case SaveDialogTrouble::PathErrorBox: boxText = pathErrorBox(objPath()).text(); break;
    case SaveDialogTrouble::PermissionQuestion: boxText = permissionQuestion(usersFolder()).text(); break;
    case SaveDialogTrouble::IgnoresTypedName:
      if (c.oldObjHeld) boxText = overwriteQuestion(kind, ownPath).text();
      break;
    default: break;
  }
  std::vector<std::wstring> told, logged;
  if (!boxText.empty()) {
    const std::wstring title = c.trouble == SaveDialogTrouble::IgnoresTypedName ? L"Подтвердить сохранение в виде"
                                                                                 : L"Экспорт в OBJ";
    told = {saveDialogSaidText(boxText)};
    logged = {L"Save dialog showed: " + title + L": " + oneLine(boxText)};
  } else if (c.landing == Landing::OwnFolder) {
    told = {objNotSavedText(objPath())};
    logged = {L"OBJ not found after the Save dialog: " + objPath()};
  }
  std::vector<std::wstring> toldTexts;
  for (const SeenBox& box : toldByThePlugin(run.boxes)) {
    toldTexts.push_back(box.text);
    EXPECT_EQ(box.icon, static_cast<UINT>(MB_ICONWARNING));
  }
  EXPECT_EQ(toldTexts, told);
  EXPECT_EQ(saveDialogLog(), logged);

  // where the files landed
  const std::vector<std::wstring> exported = {L"save dialog", L"save dialog: " + objPath(), L"options form",
                                              L"options form: Экспорт", L"wrote " + objPath()};
  switch (c.landing) {
    case Landing::ExportFolder:
      EXPECT_EQ(run.events, exported);
      EXPECT_EQ(listFiles(folder()), L"oak.bmp Кухня.mtl Кухня.obj");
      EXPECT_EQ(service_.requests().size(), 1u);
      break;
    case Landing::OwnFolder:
      EXPECT_TRUE(contains(run.events, L"wrote " + ownPath));
      EXPECT_EQ(listFiles(folder()), L"");
      EXPECT_EQ(listFiles(lastUsedFolder()), L"oak.bmp Без имени.mtl Без имени.obj");
      EXPECT_TRUE(service_.requests().empty());
      break;
    case Landing::Nowhere:
      EXPECT_EQ(run.events, (std::vector<std::wstring>{L"save dialog", L"save dialog cancelled"}));
      EXPECT_EQ(listFiles(folder()), c.oldObjHeld ? L"Кухня.obj" : L"");
      EXPECT_TRUE(service_.requests().empty());
      break;
  }
  if (c.oldObjHeld) {
    EXPECT_TRUE(readFileBytes(objPath()) == "old");
  }
  EXPECT_EQ(listFiles(usersFolder()), L"Смета.obj");
  EXPECT_TRUE(readFileBytes(usersFolder() + L"\\Смета.obj") == "the user's own") << "the user's file was overwritten";
  EXPECT_FALSE(run.runningAfter);
}

const TroubleCase kTroubles[] = {
    // the box showed the typed path, the dialog saved its own: no question, so only the
    // missing OBJ afterwards tells
    {"ModelIgnoresTheTypedName", SaveDialogTrouble::IgnoresTypedName, L"Последняя\\Без имени.obj", false,
     Landing::OwnFolder},
    {"LateInitialName", SaveDialogTrouble::LateInitialName, L"Свои\\Без имени.obj", false, Landing::ExportFolder},
    {"SlowConfirm", SaveDialogTrouble::SlowConfirm, L"", false, Landing::ExportFolder},
    {"ErrorBoxWithOnlyOk", SaveDialogTrouble::PathErrorBox, L"", false, Landing::Nowhere},
    {"PermissionQuestion", SaveDialogTrouble::PermissionQuestion, L"Свои\\Кухня.obj", false, Landing::Nowhere},
    // the old OBJ could not be cleared and the dialog went to the user's file: its question
    // names that file, not the typed one
    {"OverwriteQuestionNamingAnotherFile", SaveDialogTrouble::IgnoresTypedName, L"Свои\\Смета.obj", true,
     Landing::Nowhere},
};

std::vector<TroubleParam> troubleParams() {
  std::vector<TroubleParam> params;
  for (const TroubleCase& c : kTroubles) {
    params.push_back({c, {"Classic", SaveDialogKind::Classic}});
    params.push_back({c, {"Item", SaveDialogKind::Item}});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SaveDialogTroubles, testing::ValuesIn(troubleParams()),
                         [](const testing::TestParamInfo<TroubleParam>& info) {
                           return std::string(info.param.trouble.name) + "_" + info.param.family.name;
                         });

INSTANTIATE_TEST_SUITE_P(Dialogs, SaveDialogFamily,
                         testing::Values(Family{"Classic", SaveDialogKind::Classic},
                                         Family{"Item", SaveDialogKind::Item}),
                         [](const testing::TestParamInfo<Family>& info) { return info.param.name; });

}  // namespace
