#include "obj_exporter.h"

#include <commdlg.h>

#include "text_encoding.h"
#include "win_handles.h"

namespace standin {
namespace {

constexpr DWORD kPathChars = 32768;

void appendLine(const std::wstring& file, const std::wstring& line) {
  UniqueHandle out(CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return;
  std::string bytes = toUtf8(line) + "\n";
  DWORD written = 0;
  WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Ends the dialog the moment it is ready, before anyone else can type into it.
UINT_PTR CALLBACK cancellingHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == CDN_INITDONE) {
    PostMessageW(GetParent(hook), WM_COMMAND, IDCANCEL, 0);
  }
  return 0;
}

// The Save dialog; empty when the user cancelled.
std::wstring askSavePath(const ExporterOptions& options) {
  std::wstring buffer(kPathChars, L'\0');
  options.initialFileName.copy(buffer.data(), kPathChars - 1);
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = options.owner;
  ofn.lpstrFilter = L"Wavefront OBJ (*.obj)\0*.obj\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = kPathChars;
  ofn.lpstrDefExt = L"obj";
  ofn.lpstrTitle = L"Экспорт в OBJ";
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
              (options.overwritePrompt ? OFN_OVERWRITEPROMPT : 0);
  if (options.cancelSaveDialog) {
    ofn.Flags |= OFN_ENABLEHOOK;
    ofn.lpfnHook = cancellingHook;
  }
  if (!GetSaveFileNameW(&ofn)) return {};
  return std::wstring(buffer.c_str());
}

}  // namespace

void ExportRecord::add(const std::wstring& event) {
  std::wstring file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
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
    if (e == event) return true;
  }
  return false;
}

void ExportRecord::setFile(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = path;
}

HRESULT runObjExport(const ExporterOptions& options, ExportRecord& record) {
  record.add(L"save dialog");
  std::wstring path = askSavePath(options);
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
  record.add((writeScene(options.scene, path) ? L"wrote " : L"write failed ") + path);
  return S_OK;
}

}  // namespace standin
