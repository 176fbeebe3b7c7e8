/*
 * Carries one click from the host's exporter to a delivered model. runExportCommand claims the
 * running flag and calls exportAndDeliver, which finds the OBJ exporter, reads the settings,
 * prepares an empty place for the model and lets the host write it there. Only when the OBJ is on
 * disk does control pass to deliverToBridge or deliverToCloud, chosen by address and key. The text
 * builders near the end word the boxes these steps show. Settings are read anew for each command;
 * exportRunning is the state that outlasts one.
 */
#include "export_command.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>

#include "auto_confirm.h"
#include "bridge_push.h"
#include "background_delivery.h"
#include "browser_open.h"
#include "cloud_upload.h"
#include "delivery_thread.h"
#include "export_folder.h"
#include "host_model.h"
#include "log.h"
#include "module_pin.h"
#include "plugin_object.h"
#include "settings.h"
#include "service_error_text.h"
#include "settings_dialog.h"
#include "vimo_build_config.h"
#include "win_handles.h"
#include "window_classes.h"

std::atomic<bool> exportRunning{false};

namespace {

// Upper limit in milliseconds on how long the UI thread waits for the confirm worker after telling
// it to stop; on a time-out the command simply goes on.
constexpr DWORD kWorkerWaitMs = 2000;

// Clears the running flag on every way out of the command, exceptions included.
class RunningFlagRelease {
 public:
  ~RunningFlagRelease() { releaseNow(); }
  // held_ makes a second call do nothing. After an early release another click may have claimed
  // the flag, and the destructor of this object must not clear it for that newer command.
  void releaseNow() {
    if (held_) exportRunning.exchange(false);
    held_ = false;
  }

 private:
  bool held_ = true;
};

struct CommandSettings {
  std::wstring serviceUrl;
  std::wstring apiKey;
};

// The output_root setting wins. Without it the folder lies under the user's documents, and under
// the root of C: when that lookup returns a negative HRESULT.
std::wstring outputRoot() {
  std::wstring root = readSetting(L"export", L"output_root", L"");
  if (!root.empty()) return root;
  wchar_t documents[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) < 0) {
    return L"C:\\VIMO_Экспорт";
  }
  return std::wstring(documents) + L"\\VIMO_Экспорт";
}

// The default address also replaces a stored but empty one. The key may stay empty, and
// exportAndDeliver uses that to decide whether to ask for it and which delivery to take.
CommandSettings readServiceSettings() {
  CommandSettings settings;
  settings.serviceUrl = readSetting(L"service", L"url", kDefaultServiceUrl);
  if (settings.serviceUrl.empty()) settings.serviceUrl = kDefaultServiceUrl;
  settings.apiKey = readSetting(L"service", L"api_key", L"");
  return settings;
}

// The high bit of the result means the key is down at this moment, which makes the SHORT negative.
// Shift must therefore still be held when exportAndDeliver gets here, not just at the click.
bool shiftHeld() { return GetAsyncKeyState(VK_SHIFT) < 0; }

void showMessage(const std::wstring& text, const wchar_t* title, UINT style) {
  MessageBoxW(nullptr, text.c_str(), title, style);
}

struct SaveDialogReport {
  SaveDialogEnd end = SaveDialogEnd::Untouched;
  std::wstring boxText;  // for BoxShown
};

// Has the host's exporter write the project to objPath while the worker answers its windows.
SaveDialogReport runHostExporter(ComRef<IPro100ExportPlugin> exporter, const std::wstring& objPath,
                                 bool confirmOptions) {
  auto task = std::make_shared<AutoConfirmTask>();
  task->objPath = objPath;
  task->confirmOptions = confirmOptions;
  // The worker has to be running before Execute, since this thread is inside that call while the
  // host's windows wait for an answer.
  UniqueHandle worker = startAutoConfirmWorker(task);
  exporter->Execute();
  task->stop.exchange(true);
  // a worker still stuck in a message to this thread keeps its own reference to the task
  if (worker.valid()) WaitForSingleObject(worker.get(), kWorkerWaitMs);
  SaveDialogReport report;
  report.end = task->saveDialogEnd.load();
  // The text is taken only after the end value says BoxShown, so the worker must store the text
  // before it stores that value.
  if (report.end == SaveDialogEnd::BoxShown) report.boxText = task->saveDialogText;
  return report;
}

// What the user is told when the Save dialog did not save into the export folder; false when
// the command goes on. The user's own cancel stays silent.
bool toldWhySaveFailed(const SaveDialogReport& report, const std::wstring& objPath,
                       const std::wstring& exportFolder) {
  if (report.end == SaveDialogEnd::PathNotTaken) {
    showMessage(pathNotTakenText(exportFolder), kMessageTitle, MB_ICONWARNING);
    return true;
  }
  if (report.end == SaveDialogEnd::BoxShown) {
    showMessage(saveDialogSaidText(report.boxText), kMessageTitle, MB_ICONWARNING);
    return true;
  }
  // Reached for the remaining ends: an OBJ on disk lets the command go on however it was saved.
  // This relies on clearExportFolder having run before the export, so that an older OBJ does not
  // pass for a new one.
  if (GetFileAttributesW(objPath.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  if (report.end == SaveDialogEnd::Confirmed) {
    writeLog(L"OBJ not found after the Save dialog: " + objPath);
    showMessage(objNotSavedText(objPath), kMessageTitle, MB_ICONWARNING);
  }
  return true;
}

void deliverToBridge(const DeliveryPlace& place, const CommandSettings& settings,
                     const std::wstring& bridgeScript, const std::wstring& exportFolder) {
  writeLog(L"OBJ created -> pushing via native WinHTTP to " + settings.serviceUrl);
  Delivered pushed = pushInBackground(place, settings.serviceUrl, settings.apiKey, exportFolder);
  if (pushed == Delivered::cancelled) return;
  if (pushed == Delivered::yes) {
    openInBrowser(settings.serviceUrl);
    return;
  }
  // A failed push falls back to the starter script only when one is configured and exists on disk;
  // otherwise the user learns where the model was saved.
  if (!bridgeScript.empty() && GetFileAttributesW(bridgeScript.c_str()) != INVALID_FILE_ATTRIBUTES) {
    writeLog(L"Server offline, falling back to local bridge starter...");
    startBridgeScript(bridgeScript, exportFolder);
    return;
  }
  showMessage(bridgeOfflineText(exportFolder, settings.serviceUrl), kMessageTitle,
              MB_ICONINFORMATION);
}

// Makes at most two uploads. The second happens only after the user answers Yes and the settings
// dialog succeeds, and it uses the settings as they stand after that dialog. A cancel ends either
// one without a message.
void deliverToCloud(const DeliveryPlace& place, CommandSettings& settings,
                    const std::wstring& exportFolder) {
  writeLog(L"OBJ created -> uploading ZIP to cloud SaaS: " + settings.serviceUrl);
  UploadOutcome sent;
  Delivered delivered =
      uploadInBackground(place, settings.serviceUrl, settings.apiKey, exportFolder, sent);
  if (delivered == Delivered::cancelled) return;
  if (delivered == Delivered::yes) {
    openInBrowser(sent.editorUrl);
    return;
  }
  const UploadFailureBox box = uploadFailureBox(sent, settings.serviceUrl);
  int answer = MessageBoxW(nullptr, box.text.c_str(), box.title, box.style);
  if (!(box.style & MB_YESNO) || answer != IDYES) return;
  if (!showSettingsDialog(settings.serviceUrl, settings.apiKey)) return;
  // A fresh outcome, so nothing from the first attempt can show up in the second one's result or
  // error text.
  UploadOutcome retried;
  delivered =
      uploadInBackground(place, settings.serviceUrl, settings.apiKey, exportFolder, retried);
  if (delivered == Delivered::cancelled) return;
  if (delivered == Delivered::yes) {
    openInBrowser(retried.editorUrl);
    return;
  }
  if (retried.unanswered) {
    showMessage(kUnansweredUploadText, kCloudMessageTitle, MB_ICONWARNING);
    return;
  }
  showMessage(retryFailedText(retried.errorText), kMessageTitle, MB_ICONWARNING);
}

void exportAndDeliver(const VimoPlugin& plugin, RunningFlagRelease& running, HWND hostWindow) {
  ComRef<IPro100ExportPlugin> exporter;
  if (plugin.host()) exporter = findObjExporter(plugin.host());
  if (!exporter) {
    // The flag is let go before the box opens: nothing has been started yet, so a click while the
    // box is up may begin a new command.
    running.releaseNow();
    showMessage(kExporterNotFoundText, kMessageTitle, MB_ICONWARNING);
    return;
  }

  std::wstring root = outputRoot();
  CommandSettings settings = readServiceSettings();
  if (shiftHeld()) {
    if (runSettingsDialog(settings.serviceUrl, settings.apiKey) == SettingsDialogResult::Stored) {
      showMessage(kSettingsSavedText, kMessageTitle, MB_ICONINFORMATION);
    }
    return;
  }
  bool local = isLoopbackUrl(settings.serviceUrl);
  // A remote service needs a key before anything is exported, so leaving the dialog without one
  // ends the command with the export folder untouched. A loopback address may go on without a key.
  if (!local && settings.apiKey.empty() &&
      !showSettingsDialog(settings.serviceUrl, settings.apiKey)) {
    return;
  }

  std::wstring bridgeScript = readSetting(L"service", L"bridge_script", VIMO_DEFAULT_BRIDGE_SCRIPT);
  bool confirmOptions = readSettingInt(L"export", L"auto_confirm_options", 1) != 0;
  std::wstring projectFile = projectFilePath(plugin.host());
  // Folder and file share this name, so it counts twice in the OBJ path. With the 15-character
  // root C:\VIMO_Экспорт a long name is cut to at most (259 - 15 - 6) / 2 = 119 characters, and
  // the path is then 15 + 1 + 119 + 1 + 119 + 4 = 259.
  std::wstring modelName = fitModelName(root, modelNameFromPath(projectFile));
  std::wstring exportFolder = root + L"\\" + modelName;
  std::wstring objPath = exportFolder + L"\\" + modelName + L".obj";
  SHCreateDirectoryExW(nullptr, exportFolder.c_str(), nullptr);
  // Must come before the export, or old textures and models would be delivered with the new one.
  // The project's own path is passed so that its file survives when it lies in this folder.
  clearExportFolder(exportFolder, projectFile);

  SaveDialogReport saved = runHostExporter(std::move(exporter), objPath, confirmOptions);
  if (toldWhySaveFailed(saved, objPath, exportFolder)) return;

  const DeliveryPlace place{hostWindow, modelName};
  // Tested again instead of reusing local, because the settings dialog was handed both values in
  // between. A loopback address with a key takes the cloud path.
  if (isLoopbackUrl(settings.serviceUrl) && settings.apiKey.empty()) {
    deliverToBridge(place, settings, bridgeScript, exportFolder);
  } else {
    deliverToCloud(place, settings, exportFolder);
  }
}

}  // namespace

std::wstring bridgeOfflineText(const std::wstring& exportFolder, const std::wstring& serviceUrl) {
  return L"Модель сохранена в:\n" + exportFolder + L"\n\nНе удалось подключиться к серверу " +
         serviceUrl + L".";
}

std::wstring uploadRefusedText(const std::wstring& errorText, const std::wstring& serviceUrl) {
  return L"Не удалось отправить проект в облако VIMO:\n\n" + errorText + L"\n\nСервер: " +
         serviceUrl;
}

std::wstring uploadFailedText(const std::wstring& errorText, const std::wstring& serviceUrl) {
  return uploadRefusedText(errorText, serviceUrl) +
         L"\n\nОткрыть окно настроек API-ключа прямо сейчас?";
}

UploadFailureBox uploadFailureBox(const UploadOutcome& outcome, const std::wstring& serviceUrl) {
  // the service may have the model: a second upload could give it twice
  if (outcome.unanswered) return {kUnansweredUploadText, kCloudMessageTitle, MB_ICONWARNING};
  // Checked after the unanswered case, which must win whatever the status is. Only the last return
  // carries MB_YESNO, the bit deliverToCloud tests before it offers a retry.
  if (retryCannotHelp(outcome.status)) {
    return {uploadRefusedText(outcome.errorText, serviceUrl), kCloudMessageTitle, MB_ICONWARNING};
  }
  return {uploadFailedText(outcome.errorText, serviceUrl), kCloudMessageTitle,
          MB_YESNO | MB_ICONWARNING};
}

std::wstring pathNotTakenText(const std::wstring& exportFolder) {
  return L"Не удалось вписать путь в окно сохранения PRO100. Сохраните модель вручную в папку:\n" +
         exportFolder;
}

std::wstring saveDialogSaidText(const std::wstring& boxText) {
  return L"Окно сохранения PRO100 сообщило:\n" + boxText;
}

std::wstring objNotSavedText(const std::wstring& objPath) {
  return L"PRO100 не сохранил модель в папку экспорта:\n" + objPath +
         L"\n\nПроверьте, куда окно сохранения записало файл.";
}

std::wstring retryFailedText(const std::wstring& errorText) {
  return L"Повторная отправка не удалась:\n\n" + errorText;
}

// At the end of the command that claimed the flag, on the UI thread: the classes its windows
// used go with it, unless the library stays for good, whose classes can stay too.
class CommandClassesRelease {
 public:
  // The pin is checked at the end of the command, not at its start, because a delivery may have
  // pinned the library meanwhile.
  ~CommandClassesRelease() {
    if (!pluginModulePinned()) unregisterPluginClasses();
  }
};

void runExportCommand(const VimoPlugin& plugin) {
  writeLog(L"Execute clicked");
  // The exchange tests and claims the flag in one step. A refused click returns before the two
  // guards below exist, so it neither clears the running command's flag nor unregisters its window
  // classes.
  if (exportRunning.exchange(true)) return;
  // Declared before the flag's guard and so destroyed after it: the flag is cleared first, then
  // the classes go.
  CommandClassesRelease classes;
  RunningFlagRelease running;
  exportAndDeliver(plugin, running, findHostWindow());
}

bool isLoopbackUrl(const std::wstring& serviceUrl) {
  return serviceUrl.find(L"localhost") != std::wstring::npos ||
         serviceUrl.find(L"127.0.0.1") != std::wstring::npos;
}
