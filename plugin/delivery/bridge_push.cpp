#include "bridge_push.h"

#include <windows.h>
#include <shellapi.h>
#include <winhttp.h>

#include "async_request.h"
#include "child_process.h"
#include "delivery_control.h"
#include "delivery_failure_log.h"
#include "http_session.h"
#include "log.h"
#include "service_address.h"
#include "text_encoding.h"
#include "winhttp_handle.h"

namespace {
constexpr wchar_t kUserAgent[] = L"VIMO-PRO100-Plugin/1.0";
constexpr wchar_t kPushPath[] = L"/api/vimo/push";

// Accepts a drive path such as C:\x or a UNC path such as \\host\x. C:x is refused because it
// depends on the drive's current folder, and an empty string fails both tests.
bool isAbsolutePath(const std::wstring& path) {
  return (path.size() > 2 && path[1] == L':' && path[2] == L'\\') ||
         path.compare(0, 2, L"\\\\") == 0;
}

bool isProgramFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return isAbsolutePath(path) && attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the PowerShell 7 installer registers pwsh.exe; the value may stand in double quotes.
std::wstring registeredPwshPath() {
  wchar_t value[1024] = {};
  // RegGetValueW counts bytes, not characters. A value too long for the buffer makes the call
  // fail, which ends as an empty path.
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_LOCAL_MACHINE,
                   L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pwsh.exe", nullptr,
                   RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return std::wstring();
  }
  std::wstring path(value);
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') {
    path = path.substr(1, path.size() - 2);
  }
  return path;
}

std::wstring defaultPwshPath() {
  wchar_t folder[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH);
  // 0 means the variable is missing or empty; a result of MAX_PATH or more is the size needed,
  // with no usable text in the buffer.
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(folder, length) + L"\\PowerShell\\7\\pwsh.exe";
}

// PowerShell 7 by its full path, or empty. The bare name would be looked up in the host's
// current folder first, which is often the project's or the export folder.
std::wstring pwshPath() {
  std::wstring registered = registeredPwshPath();
  if (isProgramFile(registered)) return registered;
  std::wstring installed = defaultPwshPath();
  if (isProgramFile(installed)) return installed;
  return std::wstring();
}
}  // namespace

std::string bridgePushBody(const std::wstring& exportFolder) {
  return "{\"folder\":\"" + jsonEscape(toUtf8(exportFolder)) + "\"}";
}

// -File has to be the last switch, since PowerShell hands everything after the script path to the
// script. The quotes keep a path with spaces in one argument.
std::wstring bridgeScriptParameters(const std::wstring& scriptPath,
                                    const std::wstring& exportFolder) {
  return L"-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -File \"" + scriptPath +
         L"\" \"" + exportFolder + L"\"";
}

bool pushToBridge(const std::wstring& serviceUrl, const std::wstring& apiKey,
                  const std::wstring& exportFolder, const HttpTimeouts& timeouts,
                  DeliveryControl* control) {
  reportDeliveryStep(control, DeliveryStep::bridge);
  ServiceAddress address;
  if (!crackServiceAddress(serviceUrl, address)) {
    writeLog(L"WinHttpCrackUrl failed for: " + serviceUrl);
    return false;
  }
  // as for the upload: a key never crosses the network in the clear
  if (!address.secure && !apiKey.empty() && !isLocalHostName(address.host)) return false;
  WinHttpHandle session = openHttpSession(kUserAgent, address);
  if (!session) {
    logPushFailure(control, L"session", GetLastError());
    return false;
  }
  WinHttpSetTimeouts(session.get(), timeouts.resolveMs, timeouts.connectMs, timeouts.sendMs,
                     timeouts.receiveMs);
  WinHttpHandle connection(WinHttpConnect(session.get(), address.host.c_str(), address.port, 0));
  if (!connection) {
    logPushFailure(control, L"connect", GetLastError());
    return false;
  }
  AsyncRequest request(control);
  if (!request.open(connection.get(), kPushPath, address.secure ? WINHTTP_FLAG_SECURE : 0)) {
    logPushFailure(control, L"request", request.error());
    return false;
  }
  if (deliveryCancelled(control)) return false;
  limitRequest(request.handle(), timeouts);
  refuseRedirects(request.handle());

  std::wstring headers = L"Content-Type: application/json; charset=utf-8\r\n";
  if (!apiKey.empty()) headers += L"Authorization: Bearer " + apiKey + L"\r\n";
  const std::string body = bridgePushBody(exportFolder);
  StepEnd end = request.send(headers, body, static_cast<DWORD>(body.size()),
                             sendStepLimitMs(timeouts));
  if (end != StepEnd::done) {
    if (end == StepEnd::failed) logPushFailure(control, L"send", request.error());
    return false;
  }
  end = request.receive(static_cast<DWORD>(timeouts.receiveMs));
  if (end != StepEnd::done) {
    if (end == StepEnd::failed) logPushFailure(control, L"receive", request.error());
    return false;
  }
  DWORD status = 0;
  DWORD statusSize = sizeof(status);
  if (!WinHttpQueryHeaders(request.handle(),
                           WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                           WINHTTP_NO_HEADER_INDEX)) {
    logPushFailure(control, L"status", GetLastError());
    return false;
  }
  writeLog(L"WinHTTP push status = " + std::to_wstring(status));
  return status >= 200 && status <= 299;
}

bool pushToBridge(const std::wstring& serviceUrl, const std::wstring& apiKey,
                  const std::wstring& exportFolder) {
  return pushToBridge(serviceUrl, apiKey, exportFolder, kBridgeTimeouts);
}

void startBridgeScript(const std::wstring& scriptPath, const std::wstring& exportFolder) {
  const std::wstring parameters = bridgeScriptParameters(scriptPath, exportFolder);
  const std::wstring pwsh = pwshPath();
  if (!pwsh.empty()) {
    HINSTANCE started = ShellExecuteW(nullptr, L"open", pwsh.c_str(), parameters.c_str(), nullptr,
                                      SW_HIDE);
    // ShellExecuteW reports success by a value above 32. That only means the process was launched;
    // a script that fails later does not lead to the fallback.
    if (reinterpret_cast<INT_PTR>(started) > 32) return;
  }
  // Windows PowerShell by its place in the system folder, never by a search that could find
  // a program planted in the host's current folder
  const std::wstring windowsPowerShell = systemProgramPath(kWindowsPowerShell);
  if (windowsPowerShell.empty()) return;
  ShellExecuteW(nullptr, L"open", windowsPowerShell.c_str(), parameters.c_str(), nullptr, SW_HIDE);
}
