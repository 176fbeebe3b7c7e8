// The exporter's Save dialog, in either of the families a Windows program may show: the classic
// GetSaveFileNameW dialog, or the newer item dialog (IFileSaveDialog).
#pragma once
#include <windows.h>

#include <functional>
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

// What the dialog does with the worker's typing and confirm, as Windows' dialogs have been seen
// or reported to do. The dialog's own place (ownPath) is a full path.
enum class SaveDialogTrouble {
  None,
  IgnoresTypedName,  // its model never took the typed name: at the confirm it saves ownPath,
                     // though its box showed the typed one (asking first when ownPath exists)
  LateInitialName,   // busy for a while once shown, then it puts ownPath into its box; a
                     // confirm that comes before then is carried out after it
  SlowConfirm,       // takes 2 s to carry out a confirm (a network folder); a confirm that comes
                     // meanwhile is noted as "save dialog confirmed again"
  PathErrorBox,      // every confirm shows an error box with only OK, and the dialog stays
  PermissionQuestion,// a confirm asks whether to save in ownPath's folder instead; Yes saves
                     // ownPath, No leaves the dialog up
};

struct SaveDialogSpec {
  SaveDialogKind kind = SaveDialogKind::Classic;
  HWND owner = nullptr;
  // ask before replacing an existing file, naming it as Windows does (Wine's own question
  // does not name it)
  bool overwritePrompt = true;
  bool cancelAtOnce = false;     // the user cancels as soon as the dialog is ready
  std::wstring initialFileName;
  FileNameQuirk fileNameQuirk = FileNameQuirk::None;
  std::wstring otherFileName;    // a full path, for the quirks
  SaveDialogTrouble trouble = SaveDialogTrouble::None;
  std::wstring ownPath;          // for the troubles
  std::function<void(const std::wstring&)> note;  // events the dialog notes
};

// The chosen path; empty when the user cancelled or the dialog could not be shown.
std::wstring askSavePath(const SaveDialogSpec& spec);

}  // namespace standin
