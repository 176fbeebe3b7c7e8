// The stand-in host itself: that it drives a plug-in in the host's order, that its exporter
// shows real windows and writes (or, cancelled, does not write) the export, and that its sample
// scenes are what the later steps need.
#include <gtest/gtest.h>

#include <ostream>

#include <sstream>
#include <tuple>

#include "host.h"
#include "obj_exporter.h"
#include "scene.h"
#include "scratch.h"
#include "text_encoding.h"
#include "window_driver.h"

using namespace standin;

namespace {

std::wstring standinExe() { return programFolder() + L"\\pro100-standin.exe"; }

// Keeps a path with spaces together as one argument. Quotes inside the text are not escaped, so it
// suits paths, which cannot contain them on Windows.
std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

// ---- the program drives a plug-in in the host's order ----

struct OrderCase {
  const char* name;
  std::wstring args;
  // The complete expected log, load and unload steps included.
  std::vector<std::string> log;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class HostCallOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(HostCallOrder, ProbeSeesTheHostsCalls) {
  const OrderCase& c = GetParam();
  ScratchFolder folder;
  // The probe is copied under the plug-in's file name, since that is the name the host loads. The
  // fresh folder also means that probe.log holds this run alone.
  ASSERT_TRUE(CopyFileW((programFolder() + L"\\probe\\vimo.plg").c_str(), (folder / L"vimo.plg").c_str(), FALSE));
  ProcessResult run = runProgram(quoted(standinExe()) + L" --plugins " + quoted(folder.path()) + L" " + c.args, 60000);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  // Read after the program has ended, because the last line is written while the library is being
  // unloaded.
  std::istringstream lines(readFileBytes(folder / L"probe.log"));
  std::vector<std::string> log;
  for (std::string line; std::getline(lines, line);) log.push_back(line);
  // The whole lists are compared, so an extra, missing or misplaced call fails as well as a wrong
  // one.
  EXPECT_EQ(log, c.log) << run.output;
  EXPECT_NE(run.output.find("GetId: export.probe"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(toUtf8(L"GetCaption: Проба")), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Release: 0"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("FreeLibrary: ok"), std::string::npos) << run.output;
}

// Common to all the cases: the host has finished these calls before it handles Init or a click.
const std::vector<std::string> kLoadSteps = {
    "loaded", "createObject", "QueryInterface IPro100ExportPlugin", "QueryInterface IPro100InitPlugin",
    "QueryInterface IPro100DonePlugin", "GetId", "GetCaption"};

// Puts a case's own calls between the common start and end. For {"Init object", "Done"} that makes
// 7 + 2 + 2 = 11 lines, with "destroyed" ahead of "unloaded" because the object's code lives in
// the library.
std::vector<std::string> steps(std::vector<std::string> middle) {
  std::vector<std::string> all = kLoadSteps;
  all.insert(all.end(), middle.begin(), middle.end());
  all.push_back("destroyed");
  all.push_back("unloaded");
  return all;
}

// NoInit and InitWithNull both leave the plug-in without a host during Execute. They differ in
// whether an Init call was seen at all. Done is expected in each case, even when nothing was
// clicked.
INSTANTIATE_TEST_SUITE_P(
    Program, HostCallOrder,
    testing::Values(
        OrderCase{"OneClick", L"--click", steps({"Init object", "Execute shift=up host=held", "Done"})},
        OrderCase{"TwoClicks", L"--click --click",
                  steps({"Init object", "Execute shift=up host=held", "Execute shift=up host=held", "Done"})},
        OrderCase{"ShiftHeld", L"--click --shift", steps({"Init object", "Execute shift=down host=held", "Done"})},
        OrderCase{"NoInit", L"--no-init --click", steps({"Execute shift=up host=none", "Done"})},
        OrderCase{"InitWithNull", L"--init-null --click", steps({"Init null", "Execute shift=up host=none", "Done"})},
        OrderCase{"NoClick", L"", steps({"Init object", "Done"})}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// Exit code 1 stands for a plug-in that could not be loaded, 2 for a command line that was not
// understood.
TEST(HostProgram, RefusesWhatItCannotDo) {
  ScratchFolder empty;
  ProcessResult missing = runProgram(quoted(standinExe()) + L" --plugins " + quoted(empty.path()) + L" --click", 60000);
  EXPECT_EQ(missing.exitCode, 1u);
  EXPECT_NE(missing.output.find("load failed: LoadLibraryW failed"), std::string::npos) << missing.output;

  // without --plugins it looks where the host does: plugins\vimo beside the program
  ProcessResult beside = runProgram(quoted(standinExe()) + L" --click", 60000);
  EXPECT_EQ(beside.exitCode, 1u);
  EXPECT_NE(beside.output.find("plugins\\vimo\\vimo.plg"), std::string::npos) << beside.output;

  // Apart from the first two, the lines carry a --plugins value, so the bad scene, entry or dialog
  // name is all that is wrong with them. Code 2 also shows that they are refused before loading is
  // tried, which would end with 1.
  for (const wchar_t* args : {L"--plugins", L"--bogus", L"--scene huge --plugins x", L"--entries obj,nonsense --plugins x",
                            L"--save-dialog newest --plugins x"}) {
    ProcessResult bad = runProgram(quoted(standinExe()) + L" " + args, 60000);
    EXPECT_EQ(bad.exitCode, 2u) << toUtf8(args) << "\n" << bad.output;
    EXPECT_NE(bad.output.find("usage:"), std::string::npos) << bad.output;
  }
}

// ---- the built-in exporter's windows ----

// What the test's own hands do with the exporter's windows.
struct UserSteps {
  // The cases fill these fields by position, as in {false, 0, true} for a cancelled form, so their
  // order must not change.
  bool cancelSave = false;
  // 0 means that no question is expected, and the user then goes straight on to the options form.
  int overwriteAnswer = 0;   // IDYES or IDNO when an overwrite question is expected
  bool cancelForm = false;
};

// In a dialog that has control 1148 the edit box sits inside it, normally as 1148, ComboBox, Edit;
// if the inner ComboBox is absent, the Edit is sought directly under 1148. Otherwise control 1152
// is taken. The result is null when none of these exists.
HWND fileNameEdit(HWND dialog) {
  HWND combo = GetDlgItem(dialog, 1148);
  if (!combo) return GetDlgItem(dialog, 1152);
  HWND inner = FindWindowExW(combo, nullptr, L"ComboBox", nullptr);
  HWND edit = FindWindowExW(inner ? inner : combo, nullptr, L"Edit", nullptr);
  return edit ? edit : GetDlgItem(dialog, 1152);
}

// Matches class and full caption among the form's direct children, and gives null when no button
// has that caption.
HWND formButton(HWND form, const wchar_t* caption) {
  return FindWindowExW(form, nullptr, kFormButtonClass, caption);
}

// Plays the user for one export, on its own thread; records what it met.
void playUser(const std::wstring& path, UserSteps steps, std::wstring& seen) {
  // The export keeps its own thread busy with modal windows, so the user's part has to run beside
  // it. Each wait has a limit; a window that does not come is noted in seen, and the thread ends.
  HWND dialog = waitForWindow(findFileDialog, 20000);
  if (!dialog) { seen += L"no save dialog;"; return; }
  // A window can be found before it has finished setting itself up, so it gets a moment before its
  // controls are used.
  Sleep(100);
  if (steps.cancelSave) {
    pressDialogButton(dialog, IDCANCEL);
    return;
  }
  // Control 1148 tells the two families apart. The note goes first into seen, where the test looks
  // for it at the very start.
  seen += GetDlgItem(dialog, 1148) ? L"classic dialog;" : L"item dialog;";
  setControlText(fileNameEdit(dialog), path);
  pressDialogButton(dialog, IDOK);
  if (steps.overwriteAnswer) {
    HWND box = waitForWindow(findMessageBox, 10000);
    if (!box) { seen += L"no overwrite question;"; return; }
    Sleep(50);
    // The text is read before the button is pressed, because the box and its text are gone
    // afterwards.
    seen += L"question: " + messageBoxText(box) + L";";
    pressDialogButton(box, steps.overwriteAnswer);
    // The wait below is turned round: its function gives null while the question still exists and
    // the old handle once it is gone. The handle merely ends the wait and is not used as a window
    // again. Cancel must not be pressed earlier, since the Save dialog is still behind its
    // question.
    if (steps.overwriteAnswer == IDNO) {
      // the Save dialog stays; the user gives up
      waitForWindow([box]() -> HWND { return IsWindow(box) ? nullptr : box; }, 5000);
      Sleep(200);
      pressDialogButton(dialog, IDCANCEL);
      return;
    }
  }
  HWND form = waitForWindow([] { return findOwnWindow(kOptionsFormClass); }, 20000);
  if (!form) { seen += L"no options form;"; return; }
  Sleep(100);
  // Posted, not sent, so this thread does not wait while the form handles the click and the export
  // is written.
  PostMessageW(formButton(form, steps.cancelForm ? L"Отмена" : L"Экспорт"), BM_CLICK, 0, 0);
}

struct ExportCase {
  const char* name;
  UserSteps steps;
  // Puts a file with the content "old" at the target, which is what brings up the overwrite
  // question.
  bool fileBefore;
  // "<path>" in an event stands for the OBJ path, which is not known until the scratch folder
  // exists.
  std::vector<std::wstring> events;  // after "save dialog"
  bool written;
};
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

const char* dialogName(SaveDialogKind kind) { return kind == SaveDialogKind::Item ? "ItemDialog" : "ClassicDialog"; }

// Each case with either family of Save dialog: the user's steps and what is written stay the same.
class ExporterWindows : public testing::TestWithParam<std::tuple<ExportCase, SaveDialogKind>> {};

TEST_P(ExporterWindows, WritesOnlyWhenConfirmed) {
  const ExportCase& c = std::get<0>(GetParam());
  ScratchFolder folder;
  std::wstring obj = folder / L"Кухня.obj";
  if (c.fileBefore) {
    ASSERT_TRUE(writeFileBytes(obj, "old"));
  }
  ExporterOptions options;
  options.saveDialog = std::get<1>(GetParam());
  ExportRecord record;
  std::wstring seen;
  // The path and the steps are copied into the thread, while seen goes by reference so that its
  // notes come back here. It must not be read before join.
  std::thread user(playUser, obj, c.steps, std::ref(seen));
  // Cancelling is not an error: the cases that write nothing expect S_OK too.
  EXPECT_EQ(runObjExport(options, record), S_OK);
  user.join();

  std::vector<std::wstring> expected = {L"save dialog"};
  for (std::wstring e : c.events) {
    size_t at = e.find(L"<path>");
    // 6 is the length of "<path>", so "wrote <path>" becomes "wrote " followed by the full path.
    // One placeholder per event is replaced.
    if (at != std::wstring::npos) e.replace(at, 6, obj);
    expected.push_back(e);
  }
  EXPECT_EQ(record.events(), expected) << toUtf8(seen);
  // A user who cancels at once leaves before noting the family, so there is nothing to compare in
  // that case.
  if (!c.steps.cancelSave) {
    const wchar_t* family = options.saveDialog == SaveDialogKind::Item ? L"item dialog;" : L"classic dialog;";
    // Searching backwards from position 0 can match nowhere but at the start, which makes this a
    // prefix test.
    EXPECT_EQ(seen.rfind(family, 0), 0u) << toUtf8(seen);
  }
  if (c.steps.overwriteAnswer) {
    EXPECT_NE(seen.find(L"question: "), std::wstring::npos) << toUtf8(seen);
  }
  if (c.written) {
    EXPECT_EQ(listFiles(folder.path()), L"oak.bmp Кухня.mtl Кухня.obj");
    // The old content is 3 bytes long, so a size above 1000 shows that the file was really
    // replaced.
    EXPECT_GT(fileSize(obj), 1000);
  } else if (c.fileBefore) {
    EXPECT_EQ(listFiles(folder.path()), L"Кухня.obj");
    // Answering No must leave both the content and the folder as they were, with no material or
    // texture file beside the old OBJ.
    EXPECT_EQ(readFileBytes(obj), "old");
  } else {
    EXPECT_EQ(listFiles(folder.path()), L"");
  }
}

// Five cases with two dialog kinds make ten tests.
INSTANTIATE_TEST_SUITE_P(
    Exporter, ExporterWindows,
    testing::Combine(testing::Values(
        ExportCase{"SaveAndConfirm", {}, false,
                   {L"save dialog: <path>", L"options form", L"options form: Экспорт", L"wrote <path>"}, true},
        ExportCase{"CancelSaveDialog", {true}, false, {L"save dialog cancelled"}, false},
        ExportCase{"CancelOptionsForm", {false, 0, true}, false,
                   {L"save dialog: <path>", L"options form", L"options form cancelled"}, false},
        ExportCase{"OverwriteYes", {false, IDYES}, true,
                   {L"save dialog: <path>", L"options form", L"options form: Экспорт", L"wrote <path>"}, true},
        ExportCase{"OverwriteNoThenCancel", {false, IDNO}, true, {L"save dialog cancelled"}, false}),
        testing::Values(SaveDialogKind::Classic, SaveDialogKind::Item)),
    [](const testing::TestParamInfo<std::tuple<ExportCase, SaveDialogKind>>& info) {
      // Both parts are needed to keep the names unique, since each case occurs once per dialog
      // kind. They hold just letters, because test names do not allow spaces or most punctuation.
      return std::string(std::get<0>(info.param).name) + "_" + dialogName(std::get<1>(info.param));
    });

TEST(ExporterWindows, FormTakesAnOkCommandWithoutButton) {
  ScratchFolder folder;
  std::wstring obj = folder / L"room.obj";
  ExporterOptions options;
  // Replaces the form's buttons with a single Cancel, so no click on a button could confirm the
  // export.
  options.form.buttons = {{L"Отмена", 0, ButtonRole::Cancel}};
  ExportRecord record;
  std::thread user([&] {
    HWND dialog = waitForWindow(findFileDialog, 20000);
    Sleep(100);
    setControlText(fileNameEdit(dialog), obj);
    pressDialogButton(dialog, IDOK);
    HWND form = waitForWindow([] { return findOwnWindow(kOptionsFormClass); }, 20000);
    // The command goes to the form itself, which must accept IDOK although no button carries it.
    PostMessageW(form, WM_COMMAND, IDOK, 0);
  });
  runObjExport(options, record);
  user.join();
  EXPECT_TRUE(record.contains(L"options form: command"));
  EXPECT_TRUE(fileExists(obj));
}

// The classic dialog's buffer holds MAX_PATH characters, as a typical host's does: a path that
// does not fit is refused by the dialog, which then ends as if cancelled.
struct PathLengthCase {
  const char* name;
  // Counts characters without the closing null. MAX_PATH is 260 and includes that null, so 259
  // characters fit and 260 do not.
  size_t length;
  bool written;
};
void PrintTo(const PathLengthCase& c, std::ostream* os) { *os << c.name; }

class ClassicDialogBuffer : public testing::TestWithParam<PathLengthCase> {};

TEST_P(ClassicDialogBuffer, TakesPathsThatFitMaxPath) {
  const PathLengthCase& c = GetParam();
  ScratchFolder folder;
  std::wstring deep = folder.path();
  // Each folder adds 14 characters, so a shorter start ends between 230 and 243. That is still
  // short enough for CreateDirectoryW and leaves room for a file name.
  while (deep.size() < 230) {
    deep += L"\\Папка_проекта";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  std::wstring obj = deep + L"\\";
  // Fills the name up to the exact length. With a folder of 243 characters, the separator makes
  // 244, and 259 - 244 - 4 leaves 11 letters before ".obj". The subtraction is unsigned, so the
  // folder must stay short enough for it not to wrap.
  obj.append(c.length - obj.size() - 4, L'к');
  obj += L".obj";
  ASSERT_EQ(obj.size(), c.length);

  ExporterOptions options;
  ExportRecord record;
  // Tells the user's thread that no form will come any more. It is atomic because one thread sets
  // it while the other polls it.
  std::atomic<bool> returned{false};
  std::thread user([&] {
    HWND dialog = waitForWindow(findFileDialog, 20000);
    if (!dialog) return;
    Sleep(100);
    setControlText(fileNameEdit(dialog), obj);
    pressDialogButton(dialog, IDOK);
    // the desktop stands for "the export returned without a form"
    HWND form = waitForWindow([&] { return returned ? GetDesktopWindow() : findOwnWindow(kOptionsFormClass); }, 20000);
    if (form && form != GetDesktopWindow()) PostMessageW(formButton(form, L"Экспорт"), BM_CLICK, 0, 0);
  });
  runObjExport(options, record);
  // Has to be set before join, or the refused path would keep the user's thread waiting its full
  // 20 seconds for a form.
  returned = true;
  user.join();
  if (c.written) {
    EXPECT_TRUE(record.contains(L"wrote " + obj));
    EXPECT_TRUE(fileExists(obj));
  } else {
    EXPECT_EQ(record.events(), (std::vector<std::wstring>{L"save dialog", L"save dialog cancelled"}));
    EXPECT_FALSE(fileExists(obj));
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ClassicDialogBuffer,
                         testing::Values(PathLengthCase{"LongestThatFits", MAX_PATH - 1, true},
                                         PathLengthCase{"OneTooLong", MAX_PATH, false}),
                         [](const testing::TestParamInfo<PathLengthCase>& info) { return info.param.name; });

// ---- the sample scenes ----

struct SceneFacts {
  long long bytes = 0;
  int objects = 0;
  int fronts = 0;
  bool ownVertices = true;  // every face refers to its own object's vertices
  // Kept for the failure message, so that a broken scene can be traced to a line.
  std::string firstBadLine;
};

// Walks through the text once, counting objects and checking each face against the vertices of the
// object it belongs to. Face numbers in an OBJ file count from 1 across the whole file, so the
// check needs a running total and not a count per object.
SceneFacts inspect(const std::string& obj) {
  SceneFacts facts;
  facts.bytes = static_cast<long long>(obj.size());
  // blockStart is the number of vertices before the current object. If the first object has 8 and
  // the second has 4, faces of the second may use 9 to 12.
  long long vertices = 0, blockStart = 0;
  size_t at = 0;
  const std::string front = toUtf8(L"o Фасад_");
  while (at < obj.size()) {
    size_t end = obj.find('\n', at);
    // The last line may lack a line break. It then reaches to the end of the text, and the step
    // past it ends the loop.
    if (end == std::string::npos) end = obj.size();
    std::string line = obj.substr(at, end - at);
    at = end + 1;
    if (line.rfind("o ", 0) == 0) {
      ++facts.objects;
      if (line.rfind(front, 0) == 0) ++facts.fronts;
      blockStart = vertices;
    } else if (line.rfind("v ", 0) == 0) {
      ++vertices;
    } else if (line.rfind("f ", 0) == 0) {
      std::istringstream corners(line.substr(2));
      for (std::string corner; corners >> corner;) {
        // Reads the leading number and ignores what follows, so "5/2/3" gives 5. A relative,
        // negative number would fall below the block and count as bad.
        long long v = std::stoll(corner);
        if (v <= blockStart || v > vertices) {
          // ownVertices is still true at the first bad corner alone, so later ones do not
          // overwrite the line.
          if (facts.ownVertices) facts.firstBadLine = line;
          facts.ownVertices = false;
        }
      }
    }
  }
  return facts;
}

TEST(Scenes, KitchenIsLargeAndMadeOfManyObjects) {
  ScratchFolder folder;
  std::wstring obj = folder / L"Кухня.obj";
  ASSERT_TRUE(writeScene(SceneKind::Kitchen, obj));
  SceneFacts facts = inspect(readFileBytes(obj));
  EXPECT_GT(facts.bytes, 12LL * 1024 * 1024);
  EXPECT_GE(facts.objects, 200);
  EXPECT_EQ(facts.fronts, 28);
  EXPECT_TRUE(facts.ownVertices) << facts.firstBadLine;
  EXPECT_EQ(listFiles(folder.path()), L"oak.bmp Кухня.mtl Кухня.obj фасад_белый.bmp");
  std::string mtl = readFileBytes(folder / L"Кухня.mtl");
  EXPECT_NE(mtl.find(toUtf8(L"map_Kd фасад_белый.bmp")), std::string::npos);
  EXPECT_NE(readFileBytes(obj).find(toUtf8(L"mtllib Кухня.mtl")), std::string::npos);
  std::string bmp = readFileBytes(folder / L"oak.bmp");
  // A BMP header takes 54 bytes, and 32 x 32 pixels of 3 bytes take 3072, 3126 in all. A row has
  // 96 bytes, a multiple of 4, so no padding is added.
  ASSERT_EQ(bmp.size(), 54u + 32 * 32 * 3);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
}

TEST(Scenes, SmallRoomIsSmallAndWellFormed) {
  ScratchFolder folder;
  std::wstring obj = folder / L"room.obj";
  ASSERT_TRUE(writeScene(SceneKind::Small, obj));
  SceneFacts facts = inspect(readFileBytes(obj));
  EXPECT_LT(facts.bytes, 1024 * 1024);
  EXPECT_EQ(facts.objects, 5);
  EXPECT_TRUE(facts.ownVertices) << facts.firstBadLine;
}

// The folder "missing" is not created, so opening the target fails and the result must say so.
TEST(Scenes, UnwritableTargetIsReported) {
  ScratchFolder folder;
  EXPECT_FALSE(writeScene(SceneKind::Small, folder / L"missing\\room.obj"));
}

// Runs the same kitchen through the command line. No plug-in folder is given, so writing a scene
// must work without loading one.
TEST(Scenes, ProgramWritesTheKitchen) {
  ScratchFolder folder;
  ProcessResult run = runProgram(quoted(standinExe()) + L" --write-scene " + quoted(folder / L"k.obj") + L" --scene kitchen", 120000);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_GT(fileSize(folder / L"k.obj"), 12LL * 1024 * 1024);
}

}  // namespace
