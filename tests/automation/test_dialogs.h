// Dialogs of class "#32770" built in memory, for the worker to meet: file-name boxes in the
// layouts a Save dialog may have, and a way to pump messages while waiting.
#pragma once
#include <windows.h>

#include <string>

enum class FileNameLayout {
  ComboEdit,       // an editable combo box with id 1148 (its edit is the combo's child)
  ContainerEdit,   // a non-combo control with id 1148 that holds the edit
  PlainEdit1152,   // only an edit with id 1152
  // the newer Save dialog as current Windows builds it: the combo box and its edit below
  // DirectUIHWND / FloatNotifySink
  DirectUiComboEdit,
};

// How a Save-like dialog takes what the worker does to it.
struct DialogBehaviour {
  bool dropsClicks = false;         // its OK button ignores BM_CLICK, as one may when not active
  bool staysOnOk = false;           // an OK command is counted, and the dialog stays up
  bool stateFollowsTyping = false;  // it keeps the name that was typed, not a text set by WM_SETTEXT
};

struct TestDialogResult {
  INT_PTR ended = 0;     // IDOK when its OK button was pressed
  std::wstring typed;    // the file-name box's text at that moment
};

// Shows a modal Save-like dialog on this thread until it is confirmed or cancelled.
TestDialogResult runFileNameDialog(FileNameLayout layout, DialogBehaviour behaviour = {});

// A modeless Save-like dialog for tests that need one standing while they wait; it hides
// itself when confirmed or cancelled (unless it stays on OK) and is freed with DestroyWindow.
HWND createFileNameDialog(FileNameLayout layout = FileNameLayout::ComboEdit,
                          DialogBehaviour behaviour = {});
// The OK commands the modeless dialog received as its OK button sends them (BN_CLICKED, the
// button's handle), and all its cancel commands.
int okCommandsFromButton(HWND dialog);
int cancelCommands(HWND dialog);
// The text of the modeless dialog's file-name box.
std::wstring fileNameText(HWND dialog);
// How many messages of the WM_USER range (where file dialogs and task dialogs take commands)
// the modeless dialog has received.
int userRangeMessages(HWND dialog);

// The overwrite question as a task dialog shows it on current Windows: a "#32770" whose Yes is
// not a direct child.
enum class TaskBoxLayout {
  YesBelowDirectUi,  // a Yes button (id 6) inside DirectUIHWND / CtrlNotifySink
  WindowlessYes,     // only a DirectUIHWND child: its buttons are no windows
};

struct TaskBoxAnswer {
  int button = 0;           // 0 when nobody answered in time
  bool byMessage = false;   // a TDM_CLICK_BUTTON named the button, instead of a click on it
};

// Shows such a box modally on this thread until a button is pressed or named, or timeoutMs.
TaskBoxAnswer runTaskDialogBox(TaskBoxLayout layout, DWORD timeoutMs, HWND owner = nullptr);

// Waits for the handle while this thread keeps handling its window messages.
DWORD waitPumping(HANDLE handle, DWORD timeoutMs);
// Handles this thread's messages for a while.
void pumpFor(DWORD ms);
