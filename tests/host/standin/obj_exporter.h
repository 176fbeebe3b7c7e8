// The host's built-in OBJ exporter: Execute shows the Save dialog (classic or item family), then
// the modal options form "TOBJForm", and writes the scene as OBJ + MTL + texture at the chosen
// path. Cancel in either window writes nothing.
#pragma once
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "options_form.h"
#include "save_dialog.h"
#include "scene.h"

namespace standin {

struct ExporterOptions {
  SceneKind scene = SceneKind::Small;
  SaveDialogKind saveDialog = SaveDialogKind::Classic;  // which family the Save dialog is
  bool overwritePrompt = true;   // the Save dialog asks before replacing an existing file
  bool showOptionsForm = true;
  bool cancelSaveDialog = false; // the user cancels the Save dialog as soon as it opens
  FormSpec form = FormSpec::standard();
  HWND owner = nullptr;          // the host's main window, when there is one
  std::wstring initialFileName;  // shown in the Save dialog's file-name box
  FileNameQuirk fileNameQuirk = FileNameQuirk::None;  // how its file-name box takes a typed path
  std::wstring otherFileName;    // the path the quirk shows instead
  SaveDialogTrouble saveDialogTrouble = SaveDialogTrouble::None;  // what the dialog does
  std::wstring saveDialogOwnPath;  // the dialog's own place, for its troubles
  bool failWrite = false;        // the write fails after the dialogs (a full disk): nothing written
  std::wstring recordFile;       // when set, every event is also appended here (UTF-8 lines)
};

// Events of the exporter, in order: "save dialog", "save dialog: <path>",
// "save dialog cancelled", "save dialog confirmed again" (while the dialog was at work), "options form", "options form: <how it was confirmed>",
// "options form cancelled", "wrote <obj path>", "write failed <obj path>".
class ExportRecord {
 public:
  void add(const std::wstring& event);
  std::vector<std::wstring> events() const;
  bool contains(const std::wstring& event) const;
  void setFile(const std::wstring& path);

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> events_;
  std::wstring file_;
};

// Runs one export on the calling thread; returns S_OK also when the user cancelled, as the host
// does.
HRESULT runObjExport(const ExporterOptions& options, ExportRecord& record);

}  // namespace standin
