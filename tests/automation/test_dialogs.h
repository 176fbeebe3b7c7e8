// Dialogs of class "#32770" built in memory, for the worker to meet: file-name boxes in the
// layouts a Save dialog may have, and a way to pump messages while waiting.
#pragma once
#include <windows.h>

#include <string>

enum class FileNameLayout {
  ComboEdit,       // an editable combo box with id 1148 (its edit is the combo's child)
  ContainerEdit,   // a non-combo control with id 1148 that holds the edit
  PlainEdit1152,   // only an edit with id 1152
};

struct TestDialogResult {
  INT_PTR ended = 0;     // IDOK when its OK button was pressed
  std::wstring typed;    // the file-name box's text at that moment
};

// Shows a modal Save-like dialog on this thread until it is confirmed or cancelled.
TestDialogResult runFileNameDialog(FileNameLayout layout);

// A modeless Save-like dialog (combo layout) for tests that need one standing while they wait.
HWND createFileNameDialog();
// The text of the modeless dialog's file-name box.
std::wstring fileNameText(HWND dialog);

// Waits for the handle while this thread keeps handling its window messages.
DWORD waitPumping(HANDLE handle, DWORD timeoutMs);
// Handles this thread's messages for a while.
void pumpFor(DWORD ms);
