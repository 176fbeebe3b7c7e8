// The boxes the stand-in Save dialog shows over itself, as Windows shows them in each family: a
// classic message box for the classic dialog, a task dialog for the item dialog.
#pragma once
#include <windows.h>

#include <string>

#include "save_dialog.h"

namespace standin {

struct SaveDialogBox {
  std::wstring title;
  std::wstring instruction;  // the main line
  std::wstring content;      // the line below it; may be empty
  // The box's text as its lines read from top to bottom.
  std::wstring text() const { return content.empty() ? instruction : instruction + L"\n" + content; }
};

// The question before replacing a file: the classic dialog names the path, the item dialog the
// file's name.
SaveDialogBox overwriteQuestion(SaveDialogKind kind, const std::wstring& path);
// An error with only OK: the typed folder does not exist.
SaveDialogBox pathErrorBox(const std::wstring& path);
// No permission to save here: save in the other folder instead?
SaveDialogBox permissionQuestion(const std::wstring& otherFolder);

// Shows the box modally over the dialog: MB_OK or MB_YESNO for the classic family; for the item
// family a real task dialog (comctl32 version 6) with the same buttons. The button pressed.
int showSaveDialogBox(SaveDialogKind kind, HWND owner, const SaveDialogBox& box, bool yesNo);

}  // namespace standin
