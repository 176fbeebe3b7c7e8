// The exporter's Save dialog, in either of the families a Windows program may show: the classic
// GetSaveFileNameW dialog, or the newer item dialog (IFileSaveDialog).
#pragma once
#include <windows.h>

#include <string>

namespace standin {

enum class SaveDialogKind {
  Classic,  // GetSaveFileNameW
  Item,     // CoCreateInstance of CLSID_FileSaveDialog, IFileSaveDialog::Show
};

// How the file-name box takes a text that another thread puts into it. Windows' newer dialog is
// reported to save to something other than a text set into its box from outside, depending on
// whether file extensions are shown; these stand for that.
enum class FileNameQuirk {
  None,
  ShowsOtherNameOnce,  // shows otherFileName instead until another thread has read it back once
  KeepsOtherName,      // always shows otherFileName instead: the dialog saves there
};

struct SaveDialogSpec {
  SaveDialogKind kind = SaveDialogKind::Classic;
  HWND owner = nullptr;
  bool overwritePrompt = true;   // ask before replacing an existing file
  bool cancelAtOnce = false;     // the user cancels as soon as the dialog is ready
  std::wstring initialFileName;
  FileNameQuirk fileNameQuirk = FileNameQuirk::None;
  std::wstring otherFileName;    // a full path, for the quirks
};

// The chosen path; empty when the user cancelled or the dialog could not be shown.
std::wstring askSavePath(const SaveDialogSpec& spec);

}  // namespace standin
