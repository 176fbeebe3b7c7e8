/*
 * Plays the host's OBJ export from save dialog to written scene and records each step as a text
 * event. The export asks for a path, may show an options form, then writes the scene; cancelling
 * either window ends it early. Events are kept in memory under a mutex and, once a file is set,
 * also appended there as UTF-8 lines.
 */
#include "obj_exporter.h"

#include "text_encoding.h"
#include "win_handles.h"

namespace standin {
namespace {

void appendLine(const std::wstring& file, const std::wstring& line) {
  // Opened afresh for each line in append mode, so earlier lines stay; if the open fails, the
  // event remains in memory only.
  UniqueHandle out(CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return;
  std::string bytes = toUtf8(line) + "\n";
  DWORD written = 0;
  WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

void ExportRecord::add(const std::wstring& event) {
  std::wstring file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    // Copied under the lock so that the disk write below runs without holding it.
    file = file_;
  }
  if (!file.empty()) appendLine(file, event);
}

std::vector<std::wstring> ExportRecord::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool ExportRecord::contains(const std::wstring& event) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::wstring& e : events_) {
    // Whole-string match: "save dialog" does not find "save dialog cancelled".
    if (e == event) return true;
  }
  return false;
}

void ExportRecord::setFile(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Events added earlier are not written to the new file; an empty path stops the writing.
  file_ = path;
}

HRESULT runObjExport(const ExporterOptions& options, ExportRecord& record) {
  record.add(L"save dialog");
  SaveDialogSpec dialog;
  dialog.kind = options.saveDialog;
  dialog.owner = options.owner;
  dialog.overwritePrompt = options.overwritePrompt;
  dialog.cancelAtOnce = options.cancelSaveDialog;
  dialog.initialFileName = options.initialFileName;
  dialog.fileNameQuirk = options.fileNameQuirk;
  dialog.otherFileName = options.otherFileName;
  dialog.trouble = options.saveDialogTrouble;
  dialog.ownPath = options.saveDialogOwnPath;
  dialog.note = [&record](const std::wstring& event) { record.add(event); };
  std::wstring path = askSavePath(dialog);
  if (path.empty()) {
    record.add(L"save dialog cancelled");
    return S_OK;
  }
  record.add(L"save dialog: " + path);
  if (options.showOptionsForm) {
    record.add(L"options form");
    FormOutcome outcome = showOptionsForm(options.form, options.owner);
    if (outcome.result != FormResult::Confirmed) {
      record.add(L"options form cancelled");
      return S_OK;
    }
    record.add(L"options form: " + outcome.how);
  }
  // With failWrite set, writeScene is not called at all. The result is S_OK even so, and only the
  // record tells the outcomes apart.
  const bool wrote = !options.failWrite && writeScene(options.scene, path);
  record.add((wrote ? L"wrote " : L"write failed ") + path);
  return S_OK;
}

}  // namespace standin
