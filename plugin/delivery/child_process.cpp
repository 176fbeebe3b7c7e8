#include "child_process.h"

#include <vector>

#include "delivery_control.h"
#include "export_folder.h"
#include "log.h"
#include "settings.h"
#include "win_handles.h"

bool runHiddenProgram(const std::wstring& programPath, const std::wstring& commandLine,
                      const std::wstring& workingFolder, DWORD timeLimitMs,
                      DeliveryControl* control) {
  if (deliveryCancelled(control)) return false;
  // CreateProcessW may write into the command line, so it gets a private copy
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(programPath.empty() ? nullptr : programPath.c_str(), line.data(), nullptr,
                      nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &info)) {
    return false;
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);

  // a cancel of the delivery ends the child as the time limit would
  HANDLE waits[2] = {process.get(), control ? control->cancelEvent() : nullptr};
  if (WaitForMultipleObjects(waits[1] ? 2 : 1, waits, FALSE, timeLimitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    // termination is asynchronous: until the child is gone it may still hold the files the
    // caller is about to delete (the optimizer's output, a half-written archive)
    WaitForSingleObject(process.get(), kTerminationWaitMs);
    return false;
  }
  DWORD exitCode = 1;  // a failed query leaves 1 and counts as failure
  GetExitCodeProcess(process.get(), &exitCode);
  return exitCode == 0;
}

bool runHidden(const std::wstring& commandLine, const std::wstring& workingFolder,
               DWORD timeLimitMs, DeliveryControl* control) {
  return runHiddenProgram(std::wstring(), commandLine, workingFolder, timeLimitMs, control);
}

std::wstring systemProgramPath(const std::wstring& relativePath) {
  wchar_t folder[MAX_PATH] = {};
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(folder, length) + L"\\" + relativePath;
}

void optimizeObj(const std::wstring& exportFolder, const std::wstring& modelName,
                 DWORD timeLimitMs, DeliveryControl* control) {
  // a way out for a model whose small details the optimizer drops
  if (readSettingInt(L"export", L"optimize", 1) == 0) return;
  const std::wstring objPath = exportFolder + L"\\" + modelName + L".obj";
  const std::wstring optimizerPath = pluginFolder() + L"\\vimo-opt.exe";

  WIN32_FILE_ATTRIBUTE_DATA objInfo{};
  if (!GetFileAttributesExW(objPath.c_str(), GetFileExInfoStandard, &objInfo)) return;
  if (GetFileAttributesW(optimizerPath.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  const unsigned long long size =
      (static_cast<unsigned long long>(objInfo.nFileSizeHigh) << 32) | objInfo.nFileSizeLow;
  if (size <= kOptimizeThresholdBytes) return;

  const std::wstring tempPath = exportFolder + L"\\" + kOptimizerTemporaryName;
  const std::wstring commandLine =
      L"\"" + optimizerPath + L"\" \"" + objPath + L"\" \"" + tempPath + L"\"";
  writeLog(L"Running local vimo-opt.exe before cloud upload...");
  reportDeliveryStep(control, DeliveryStep::optimizing);

  if (runHidden(commandLine, exportFolder, timeLimitMs, control) &&
      MoveFileExW(tempPath.c_str(), objPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    writeLog(L"Local OBJ optimization completed cleanly.");
    return;
  }
  // the optimizer's output must never end up in the archive beside the OBJ
  DeleteFileW(tempPath.c_str());
  // a cancelled delivery uploads nothing
  if (!deliveryCancelled(control)) writeLog(L"vimo-opt.exe skipped or failed; uploading original OBJ.");
}
