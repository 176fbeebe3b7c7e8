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

struct SaveDialogSpec {
  SaveDialogKind kind = SaveDialogKind::Classic;
  HWND owner = nullptr;
  bool overwritePrompt = true;   // ask before replacing an existing file
  bool cancelAtOnce = false;     // the user cancels as soon as the dialog is ready
  std::wstring initialFileName;
};

// The chosen path; empty when the user cancelled or the dialog could not be shown.
std::wstring askSavePath(const SaveDialogSpec& spec);

}  // namespace standin
