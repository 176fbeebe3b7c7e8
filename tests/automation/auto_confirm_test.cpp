// The auto-confirm worker against real windows: the stand-in exporter's Save dialog and options
// form, hand-built dialogs with other file-name layouts, Yes boxes, and its time limit.
#include <gtest/gtest.h>

#include <ostream>

#include <thread>
#include <tuple>

#include <windows.h>
#include <commctrl.h>

#include "auto_confirm.h"
#include "obj_exporter.h"
#include "scratch.h"
#include "test_dialogs.h"
#include "text_encoding.h"
#include "window_driver.h"

using namespace standin;

namespace {

std::shared_ptr<AutoConfirmTask> makeTask(const std::wstring& objPath, bool confirmOptions = true) {
  auto task = std::make_shared<AutoConfirmTask>();
  task->objPath = objPath;
  task->confirmOptions = confirmOptions;
  return task;
}

// Ends the worker as the export command does once the exporter has returned.
bool stopWorker(AutoConfirmTask& task, UniqueHandle& worker, DWORD timeoutMs = 5000) {
  task.stop.exchange(true);
  return waitPumping(worker.get(), timeoutMs) == WAIT_OBJECT_0;
}

// ---- with the host's exporter ----

// Ends a stuck export the way a user would give up on it, so that a worker that fails to answer
// a window fails the test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(DWORD ms) : thread_([this, ms] {
    if (WaitForSingleObject(done_, ms) != WAIT_TIMEOUT) return;
    fired_ = true;
    while (WaitForSingleObject(done_, 200) == WAIT_TIMEOUT) {
      if (HWND box = findMessageBox()) pressDialogButton(box, IDNO);
      if (HWND dialog = findFileDialog()) pressDialogButton(dialog, IDCANCEL);
      if (HWND form = findOwnWindow(kOptionsFormClass)) PostMessageW(form, WM_CLOSE, 0, 0);
    }
  }) {}
  ~Watchdog() {
    SetEvent(done_);
    thread_.join();
    CloseHandle(done_);
  }
  bool fired() const { return fired_; }

 private:
  HANDLE done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

struct ExportRun {
  const char* name;
  FormSpec form;
  bool fileBefore = false;
  bool confirmOptions = true;
  std::wstring confirmedBy;  // expected "options form: ..." event; empty when the test presses
  FileNameQuirk quirk = FileNameQuirk::None;  // the Save dialog's file-name box
};
void PrintTo(const ExportRun& c, std::ostream* os) { *os << c.name; }

FormSpec formWith(std::vector<ButtonSpec> buttons, bool acceptsOk = true) {
  FormSpec spec;
  spec.buttons = std::move(buttons);
  spec.acceptsOkCommand = acceptsOk;
  return spec;
}

ButtonSpec hidden(ButtonSpec b) { b.visible = false; return b; }
ButtonSpec disabled(ButtonSpec b) { b.enabled = false; return b; }

// Each run with either family of Save dialog the host may show.
class WorkerWithExporter : public testing::TestWithParam<std::tuple<ExportRun, SaveDialogKind>> {};

TEST_P(WorkerWithExporter, ExportRunsThroughWithoutUser) {
  const ExportRun& c = std::get<0>(GetParam());
  ScratchFolder folder;
  std::wstring obj = folder / L"Кухня.obj";
  if (c.fileBefore) {
    ASSERT_TRUE(writeFileBytes(obj, "old"));
  }
  ExporterOptions options;
  options.form = c.form;
  options.saveDialog = std::get<1>(GetParam());
  options.fileNameQuirk = c.quirk;
  options.otherFileName = folder / L"Другой.obj";
  ExportRecord record;

  // with the option off, the form is the user's: the test presses it after a while
  std::atomic<bool> formStoodAlone{false};
  std::thread user;
  if (!c.confirmOptions) {
    user = std::thread([&] {
      HWND form = waitForWindow([] { return findOwnWindow(kOptionsFormClass); }, 30000);
      if (!form) return;
      Sleep(1500);
      formStoodAlone = IsWindowVisible(form) != 0;
      PostMessageW(FindWindowExW(form, nullptr, kFormButtonClass, L"Экспорт"), BM_CLICK, 0, 0);
    });
  }
  auto task = makeTask(obj, c.confirmOptions);
  UniqueHandle worker = startAutoConfirmWorker(task);
  ASSERT_TRUE(worker.valid());
  {
    Watchdog watchdog(30000);
    runObjExport(options, record);
    EXPECT_FALSE(watchdog.fired()) << "the export waited for a user";
  }
  EXPECT_TRUE(stopWorker(*task, worker));
  if (user.joinable()) user.join();

  std::vector<std::wstring> expected = {L"save dialog", L"save dialog: " + obj, L"options form",
                                        L"options form: " + (c.confirmOptions ? c.confirmedBy : L"Экспорт"),
                                        L"wrote " + obj};
  EXPECT_EQ(record.events(), expected);
  if (!c.confirmOptions) {
    EXPECT_TRUE(formStoodAlone);
  }
  EXPECT_GT(fileSize(obj), 1000);
}

const ButtonSpec kExport{L"Экспорт", 0, ButtonRole::Confirm};
const ButtonSpec kCancel{L"Отмена", 0, ButtonRole::Cancel};

INSTANTIATE_TEST_SUITE_P(
    Exporter, WorkerWithExporter,
    testing::Combine(testing::Values(
        ExportRun{"StandardForm", FormSpec::standard(), false, true, L"Экспорт"},
        ExportRun{"OverwriteQuestionAnsweredYes", FormSpec::standard(), true, true, L"Экспорт"},
        ExportRun{"OptionsLeftToTheUser", FormSpec::standard(), false, false, L""},
        // a hidden id-1 button and a disabled "Экспорт" that would cancel come first
        ExportRun{"HiddenAndDisabledButtonsNeverPressed",
                  formWith({hidden({L"OK", IDOK, ButtonRole::Cancel}),
                            disabled({L"Экспорт", 0, ButtonRole::Cancel}),
                            {L"&Save", 0, ButtonRole::Confirm}, kCancel}),
                  false, true, L"&Save"},
        // no ranking: a caption match that comes first wins over a later id-1 button
        ExportRun{"FirstQualifyingButtonWins",
                  formWith({{L"e&xport", 0, ButtonRole::Confirm}, {L"Готово", IDOK, ButtonRole::Cancel}}),
                  false, true, L"e&xport"},
        ExportRun{"NoQualifyingButtonGetsOkCommand",
                  formWith({disabled({L"OK", IDOK, ButtonRole::Cancel}), {L"Save as", 0, ButtonRole::Cancel}, kCancel}),
                  false, true, L"command"},
        // the box shows another name the first time: the path is typed once more
        ExportRun{"ReadBackThatDiffersOnce", FormSpec::standard(), false, true, L"Экспорт",
                  FileNameQuirk::ShowsOtherNameOnce}),
        testing::Values(SaveDialogKind::Classic, SaveDialogKind::Item)),
    [](const testing::TestParamInfo<std::tuple<ExportRun, SaveDialogKind>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == SaveDialogKind::Item ? "_ItemDialog" : "_ClassicDialog");
    });

std::string pluginLog() { return readFileBytes(programFolder() + L"\\vimo.log"); }

// The Save dialog keeps another name, of a file of the user's beside the export folder: the
// worker never confirms it, cancels, and the user's file stays as it was.
class OtherFileQuestion : public testing::TestWithParam<SaveDialogKind> {};

TEST_P(OtherFileQuestion, IsAnsweredNoAndNothingIsOverwritten) {
  ScratchFolder folder;
  ASSERT_TRUE(CreateDirectoryW((folder / L"Кухня").c_str(), nullptr));
  const std::wstring obj = folder / L"Кухня\\Кухня.obj";
  const std::wstring usersFile = folder / L"Смета.obj";
  ASSERT_TRUE(writeFileBytes(usersFile, "the user's own"));
  DeleteFileW((programFolder() + L"\\vimo.log").c_str());
  ExporterOptions options;
  options.saveDialog = GetParam();
  options.fileNameQuirk = FileNameQuirk::KeepsOtherName;
  options.otherFileName = usersFile;
  ExportRecord record;
  auto task = makeTask(obj);
  UniqueHandle worker = startAutoConfirmWorker(task);
  {
    Watchdog watchdog(30000);
    runObjExport(options, record);
    EXPECT_FALSE(watchdog.fired()) << "the export waited for a user";
  }
  EXPECT_TRUE(stopWorker(*task, worker));
  EXPECT_EQ(record.events(), (std::vector<std::wstring>{L"save dialog", L"save dialog cancelled"}));
  EXPECT_TRUE(readFileBytes(usersFile) == "the user's own") << "the user's file was overwritten";
  EXPECT_FALSE(fileExists(obj));
  EXPECT_EQ(task->saveDialogEnd.load(), SaveDialogEnd::PathNotTaken);
  EXPECT_NE(pluginLog().find("] Save dialog file name reads back as: " + toUtf8(usersFile) + "\r\n"),
            std::string::npos)
      << pluginLog();
}

INSTANTIATE_TEST_SUITE_P(Exporter, OtherFileQuestion,
                         testing::Values(SaveDialogKind::Classic, SaveDialogKind::Item),
                         [](const testing::TestParamInfo<SaveDialogKind>& info) {
                           return info.param == SaveDialogKind::Item ? "ItemDialog" : "ClassicDialog";
                         });

TEST(Worker, ConfirmsTheOptionsFormOnlyOnce) {
  ScratchFolder folder;
  std::wstring obj = folder / L"Кухня.obj";
  ExporterOptions options;
  ExportRecord record;
  auto task = makeTask(obj);
  UniqueHandle worker = startAutoConfirmWorker(task);
  runObjExport(options, record);
  ASSERT_TRUE(record.contains(L"options form: Экспорт"));
  // a second form in the same run is left to the user, who cancels it
  std::atomic<bool> stoodAlone{false};
  std::thread user([&] {
    HWND form = waitForWindow([] { return findOwnWindow(kOptionsFormClass); }, 20000);
    if (!form) return;
    Sleep(1500);
    stoodAlone = IsWindowVisible(form) != 0;
    PostMessageW(FindWindowExW(form, nullptr, kFormButtonClass, L"Отмена"), BM_CLICK, 0, 0);
  });
  FormOutcome second = showOptionsForm(FormSpec::standard(), nullptr);
  user.join();
  EXPECT_TRUE(stopWorker(*task, worker));
  EXPECT_TRUE(stoodAlone);
  EXPECT_EQ(second.result, FormResult::Cancelled);
}

// ---- file-name boxes of other layouts, and Yes boxes after the Save dialog ----

class FileNameLayouts : public testing::TestWithParam<FileNameLayout> {};

TEST_P(FileNameLayouts, PathIsTypedAndConfirmed) {
  std::wstring path = L"C:\\VIMO_Экспорт\\Дом\\Дом.obj";
  auto task = makeTask(path);
  UniqueHandle worker = startAutoConfirmWorker(task);
  TestDialogResult dialog = runFileNameDialog(GetParam());
  EXPECT_EQ(dialog.ended, IDOK);
  EXPECT_EQ(dialog.typed, path);
  // every further box with a Yes button is answered Yes, also ones no existing file caused
  EXPECT_EQ(MessageBoxW(nullptr, L"Заменить текстуры?", L"Экспорт", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, L"Продолжить?", L"Экспорт", MB_YESNOCANCEL), IDYES);
  EXPECT_TRUE(stopWorker(*task, worker));
}

INSTANTIATE_TEST_SUITE_P(Layouts, FileNameLayouts,
                         testing::Values(FileNameLayout::ComboEdit, FileNameLayout::ContainerEdit,
                                         FileNameLayout::PlainEdit1152, FileNameLayout::DirectUiComboEdit),
                         [](const testing::TestParamInfo<FileNameLayout>& info) {
                           switch (info.param) {
                             case FileNameLayout::ComboEdit: return "ComboEdit";
                             case FileNameLayout::ContainerEdit: return "ContainerEdit";
                             case FileNameLayout::DirectUiComboEdit: return "DirectUiComboEdit";
                             default: return "PlainEdit1152";
                           }
                         });

// A dialog whose own state follows typing keeps the path only when it was typed.
TEST(Worker, TypesThePathAsTypingWould) {
  const std::wstring path = L"C:\\VIMO_Экспорт\\Дом\\Дом.obj";
  auto task = makeTask(path);
  UniqueHandle worker = startAutoConfirmWorker(task);
  DialogBehaviour typingOnly;
  typingOnly.stateFollowsTyping = true;
  TestDialogResult dialog = runFileNameDialog(FileNameLayout::ComboEdit, typingOnly);
  EXPECT_TRUE(stopWorker(*task, worker));
  EXPECT_EQ(dialog.ended, IDOK);
  EXPECT_EQ(dialog.typed, path);
}

// The confirm is the dialog's own command, once: a dialog whose button drops clicks still takes
// it, and a dialog that stays up after it (still at work) never gets a second one.
TEST(Worker, ConfirmsOnceByCommand) {
  const std::wstring path = L"C:\\VIMO_Экспорт\\Дом\\Дом.obj";
  DialogBehaviour deaf;
  deaf.dropsClicks = true;
  {
    auto task = makeTask(path);
    UniqueHandle worker = startAutoConfirmWorker(task);
    // a dialog nobody confirms is cancelled after a while, so that the test fails and goes on
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread giveUp([ended] {
      if (WaitForSingleObject(ended, 8000) != WAIT_TIMEOUT) return;
      if (HWND dialog = findProcessWindow(L"#32770", nullptr)) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    TestDialogResult dialog = runFileNameDialog(FileNameLayout::ComboEdit, deaf);
    SetEvent(ended);
    giveUp.join();
    CloseHandle(ended);
    EXPECT_TRUE(stopWorker(*task, worker));
    EXPECT_EQ(dialog.ended, IDOK);
    EXPECT_EQ(dialog.typed, path);
    EXPECT_EQ(task->saveDialogEnd.load(), SaveDialogEnd::Confirmed);
  }
  deaf.staysOnOk = true;
  HWND standing = createFileNameDialog(FileNameLayout::ComboEdit, deaf);
  ASSERT_TRUE(standing);
  ShowWindow(standing, SW_SHOW);
  auto task = makeTask(path);
  UniqueHandle worker = startAutoConfirmWorker(task);
  pumpFor(4000);
  EXPECT_TRUE(stopWorker(*task, worker));
  EXPECT_EQ(okCommandsFromButton(standing), 1);
  DestroyWindow(standing);
}

// While the Save dialog is still up, Yes only for its own question naming the typed OBJ, which
// exists; where the question cannot be read, only while the dialog's box still holds the path.
// Any other box: OK where that is all it has, else No (or Cancel); the dialog is cancelled and
// the box's text kept for the command.
enum class StandingBox {
  MessageBox,      // a classic box: its text is readable
  UnreadableTask,  // a task dialog whose text and buttons are no windows
};

struct StandingQuestionCase {
  const char* name;
  StandingBox box;
  const wchar_t* text;  // {obj} stands for the typed path, {name} for its file name
  UINT style;
  bool ownedBySaveDialog;
  bool objExists;
  bool boxChangedMeanwhile;  // the dialog's box no longer holds the typed path
  int expected;
};
void PrintTo(const StandingQuestionCase& c, std::ostream* os) { *os << c.name; }

std::wstring fillIn(std::wstring text, const std::wstring& path) {
  const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  for (auto [key, value] : {std::pair<std::wstring, std::wstring>{L"{obj}", path}, {L"{name}", name}}) {
    for (size_t at = text.find(key); at != std::wstring::npos; at = text.find(key)) text.replace(at, key.size(), value);
  }
  return text;
}

class QuestionWhileSaveDialogStands : public testing::TestWithParam<StandingQuestionCase> {};

TEST_P(QuestionWhileSaveDialogStands, IsAnsweredYesOnlyForTheTypedFile) {
  const StandingQuestionCase& c = GetParam();
  ScratchFolder folder;
  const std::wstring obj = folder / L"Дом.obj";
  if (c.objExists) {
    ASSERT_TRUE(writeFileBytes(obj, "old"));
  }
  DeleteFileW((programFolder() + L"\\vimo.log").c_str());
  DialogBehaviour standingBehaviour;
  standingBehaviour.staysOnOk = true;
  HWND dialog = createFileNameDialog(FileNameLayout::ComboEdit, standingBehaviour);
  ASSERT_TRUE(dialog);
  ShowWindow(dialog, SW_SHOW);
  auto task = makeTask(obj);
  UniqueHandle worker = startAutoConfirmWorker(task);
  for (int i = 0; i < 200 && okCommandsFromButton(dialog) == 0; ++i) pumpFor(20);
  ASSERT_EQ(okCommandsFromButton(dialog), 1) << "the worker did not confirm the dialog";
  if (c.boxChangedMeanwhile) {
    SetWindowTextW(FindWindowExW(GetDlgItem(dialog, 1148), nullptr, L"Edit", nullptr), L"Без имени.obj");
  }
  HWND owner = c.ownedBySaveDialog ? dialog : nullptr;
  const std::wstring text = fillIn(c.text, obj);
  int answer = 0;
  if (c.box == StandingBox::MessageBox) {
    answer = MessageBoxW(owner, text.c_str(), L"Подтверждение", c.style);
  } else {
    answer = runTaskDialogBox(TaskBoxLayout::WindowlessYes, 5000, owner).button;
  }
  pumpFor(500);
  EXPECT_TRUE(stopWorker(*task, worker));
  EXPECT_EQ(answer, c.expected);
  const bool refused = c.expected != IDYES;
  EXPECT_EQ(task->saveDialogEnd.load(), refused ? SaveDialogEnd::BoxShown : SaveDialogEnd::Confirmed);
  EXPECT_EQ(cancelCommands(dialog), refused ? 1 : 0);
  if (refused && c.box == StandingBox::MessageBox) {
    EXPECT_EQ(task->saveDialogText, text);
    std::string log = pluginLog();
    EXPECT_NE(log.find("] Save dialog showed: Подтверждение: "), std::string::npos) << log;
  }
  DestroyWindow(dialog);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, QuestionWhileSaveDialogStands,
    testing::Values(
        StandingQuestionCase{"OwnQuestionNamingTheTypedPath", StandingBox::MessageBox,
                             L"{obj} уже существует.\nВы хотите заменить его?", MB_YESNO, true, true, false, IDYES},
        StandingQuestionCase{"OwnQuestionNamingTheTypedName", StandingBox::MessageBox,
                             L"«{name}» уже существует.\nВы хотите заменить его?", MB_YESNO, true, true, false, IDYES},
        StandingQuestionCase{"OwnQuestionNamingAnotherFile", StandingBox::MessageBox,
                             L"Смета.obj уже существует.\nВы хотите заменить его?", MB_YESNO, true, true, false, IDNO},
        StandingQuestionCase{"OwnQuestionNamingNoFile", StandingBox::MessageBox,
                             L"File already exists. Do you want to replace it?", MB_YESNO, true, true, false, IDNO},
        StandingQuestionCase{"OwnQuestionWhileTheTypedFileIsMissing", StandingBox::MessageBox,
                             L"{obj} уже существует.\nВы хотите заменить его?", MB_YESNO, true, false, false, IDNO},
        StandingQuestionCase{"QuestionOfAnotherWindow", StandingBox::MessageBox,
                             L"{obj} уже существует.\nВы хотите заменить его?", MB_YESNO, false, true, false, IDNO},
        StandingQuestionCase{"QuestionWithCancelAndNoNo", StandingBox::MessageBox,
                             L"Сохранить в папке «Документы»?", MB_OKCANCEL, true, false, false, IDCANCEL},
        StandingQuestionCase{"ErrorBoxWithOnlyOk", StandingBox::MessageBox, L"{obj}\nПуть не существует.", MB_OK,
                             true, false, false, IDOK},
        StandingQuestionCase{"UnreadableQuestionWhileTheBoxHoldsThePath", StandingBox::UnreadableTask, L"", 0,
                             true, true, false, IDYES},
        StandingQuestionCase{"UnreadableQuestionAfterTheBoxChanged", StandingBox::UnreadableTask, L"", 0, true,
                             true, true, IDNO}),
    [](const testing::TestParamInfo<StandingQuestionCase>& info) { return info.param.name; });

// ---- the overwrite question as a task dialog ----

struct TaskBoxCase {
  const char* name;
  TaskBoxLayout layout;
  bool byMessage;  // answered with TDM_CLICK_BUTTON, because there is no Yes window to click
};
void PrintTo(const TaskBoxCase& c, std::ostream* os) { *os << c.name; }

class TaskDialogQuestion : public testing::TestWithParam<TaskBoxCase> {};

TEST_P(TaskDialogQuestion, IsAnsweredYes) {
  const TaskBoxCase& c = GetParam();
  auto task = makeTask(L"C:\\VIMO_Экспорт\\Дом\\Дом.obj");
  UniqueHandle worker = startAutoConfirmWorker(task);
  ASSERT_EQ(runFileNameDialog(FileNameLayout::DirectUiComboEdit).ended, IDOK);
  TaskBoxAnswer answer = runTaskDialogBox(c.layout, 5000);
  EXPECT_TRUE(stopWorker(*task, worker));
  EXPECT_EQ(answer.button, IDYES) << "the question was not answered Yes";
  EXPECT_EQ(answer.byMessage, c.byMessage);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TaskDialogQuestion,
                         testing::Values(TaskBoxCase{"YesBelowDirectUi", TaskBoxLayout::YesBelowDirectUi, false},
                                         TaskBoxCase{"WindowlessYes", TaskBoxLayout::WindowlessYes, true}),
                         [](const testing::TestParamInfo<TaskBoxCase>& info) { return info.param.name; });

// A second Save dialog of the newer layout has a DirectUIHWND child and no Yes, like a task
// dialog; the WM_USER-range command meant for one must never reach it.
TEST(Worker, SendsNoTaskDialogCommandToASaveDialog) {
  auto task = makeTask(L"C:\\x\\y.obj");
  UniqueHandle worker = startAutoConfirmWorker(task);
  ASSERT_EQ(runFileNameDialog(FileNameLayout::ComboEdit).ended, IDOK);
  HWND second = createFileNameDialog(FileNameLayout::DirectUiComboEdit);
  ASSERT_TRUE(second);
  ShowWindow(second, SW_SHOW);
  pumpFor(1000);
  EXPECT_TRUE(stopWorker(*task, worker));
  EXPECT_EQ(userRangeMessages(second), 0);
  DestroyWindow(second);
}

TEST(Worker, StopAlreadySetTouchesNoWindow) {
  HWND dialog = createFileNameDialog();
  ASSERT_TRUE(dialog);
  ShowWindow(dialog, SW_SHOW);
  auto task = makeTask(L"C:\\x\\y.obj");
  task->stop = true;
  DWORD start = GetTickCount();
  UniqueHandle worker = startAutoConfirmWorker(task);
  EXPECT_EQ(waitPumping(worker.get(), 5000), WAIT_OBJECT_0);
  EXPECT_LT(GetTickCount() - start, 1000u);
  pumpFor(200);
  EXPECT_EQ(fileNameText(dialog), L"");
  EXPECT_TRUE(IsWindowVisible(dialog));
  DestroyWindow(dialog);
}

// ---- the 60 s limit, through the worker's clock ----

struct ClockCase {
  const char* name;
  DWORD start;
  DWORD step;
  int expectedReads;  // the start plus one read per pass until the limit is passed
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

std::atomic<DWORD> g_clockStart{0}, g_clockStep{0};
std::atomic<int> g_clockReads{0};

DWORD WINAPI fakeTickCount() {
  int n = g_clockReads++;
  return g_clockStart + g_clockStep * static_cast<DWORD>(n);
}

class WorkerTimeLimit : public testing::TestWithParam<ClockCase> {};

TEST_P(WorkerTimeLimit, EndsOnlyAfterMoreThan59999ms) {
  const ClockCase& c = GetParam();
  g_clockStart = c.start;
  g_clockStep = c.step;
  g_clockReads = 0;
  auto task = makeTask(L"C:\\x\\y.obj");
  task->tickCount = fakeTickCount;
  UniqueHandle worker = startAutoConfirmWorker(task);
  ASSERT_EQ(waitPumping(worker.get(), 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeThread(worker.get(), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(g_clockReads.load(), c.expectedReads);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, WorkerTimeLimit,
    testing::Values(ClockCase{"ExactlyTheLimitIsNotPast", 1000, 59999, 3},
                    ClockCase{"OneStepPastTheLimit", 0, 60000, 2},
                    ClockCase{"TickWrapsDuringTheRun", 0xFFFFFFF0u, 20000, 4},
                    ClockCase{"StartsJustBeforeTheWrap", 0xFFFFFFFFu, 59999, 3},
                    ClockCase{"SmallSteps", 0x7FFFFFF0u, 10000, 7}),
    [](const testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

// ---- the task outlives the command's wait ----

// A Save-like dialog on a thread that stops handling messages inside the worker's WM_SETTEXT,
// until it is told to go on, so that the worker's send blocks.
class StalledDialogThread {
 public:
  StalledDialogThread() : thread_([this] { run(); }) {
    WaitForSingleObject(ready_, 10000);
  }
  ~StalledDialogThread() {
    finish();
    CloseHandle(ready_);
    CloseHandle(go_);
  }
  void resume() { SetEvent(go_); }
  // Lets the thread go on and end; what its file-name box held at the end.
  std::wstring finish() {
    resume();
    if (thread_.joinable()) thread_.join();
    return typed_;
  }

 private:
  static LRESULT CALLBACK stallingEdit(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR data) {
    if (message == WM_NCDESTROY) RemoveWindowSubclass(edit, stallingEdit, id);
    if (message == WM_SETTEXT && InSendMessage()) {
      WaitForSingleObject(reinterpret_cast<StalledDialogThread*>(data)->go_, 30000);  // not handling messages
    }
    return DefSubclassProc(edit, message, wParam, lParam);
  }

  void run() {
    HWND dialog = createFileNameDialog();
    SetWindowSubclass(FindWindowExW(GetDlgItem(dialog, 1148), nullptr, L"Edit", nullptr), stallingEdit, 1,
                      reinterpret_cast<DWORD_PTR>(this));
    ShowWindow(dialog, SW_SHOW);
    pumpFor(100);
    SetEvent(ready_);
    while (WaitForSingleObject(go_, 0) == WAIT_TIMEOUT) pumpFor(20);
    pumpFor(1500);
    typed_ = fileNameText(dialog);
    DestroyWindow(dialog);
  }

  HANDLE ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::wstring typed_;
  std::thread thread_;
};

TEST(WorkerOwnership, TaskStaysAliveWhileWorkerIsStuckPastTheWait) {
  StalledDialogThread stalled;
  std::weak_ptr<AutoConfirmTask> watch;
  UniqueHandle worker;
  const std::wstring path = L"C:\\VIMO_Экспорт\\Дом\\Дом.obj";
  {
    auto task = makeTask(path);
    watch = task;
    worker = startAutoConfirmWorker(task);
    ASSERT_TRUE(worker.valid());
    Sleep(1500);  // the worker has found the dialog, waited for it to settle and sent it the file name
    task->stop.exchange(true);
    EXPECT_EQ(WaitForSingleObject(worker.get(), 2000), static_cast<DWORD>(WAIT_TIMEOUT));
    // the command gives up waiting here and drops its reference
  }
  EXPECT_FALSE(watch.expired()) << "the worker's task was freed while the worker still runs";
  stalled.resume();
  EXPECT_EQ(WaitForSingleObject(worker.get(), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(stalled.finish(), path);
}

}  // namespace
