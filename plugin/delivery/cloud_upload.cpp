#include "cloud_upload.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>

#include "answer_deadline.h"
#include "async_request.h"
#include "child_process.h"
#include "delivery_control.h"
#include "delivery_failure_log.h"
#include "http_session.h"
#include "log.h"
#include "service_address.h"
#include "service_error_text.h"
#include "text_encoding.h"
#include "win_handles.h"
#include "winhttp_handle.h"
#include "zip_packaging.h"

namespace {

constexpr wchar_t kUserAgent[] = L"VIMO-PRO100-Plugin/2.0";
constexpr wchar_t kUploadPath[] = L"/api/vimo/upload?name=";
// the declared length is a 32-bit count
constexpr unsigned long long kLargestArchive = 0xFFFFFFFFULL;

std::wstring sendFailedText(const std::wstring& url) {
  return L"Ошибка отправки архива на сервер " + url;
}

// Sends the archive after the headers, in file order, one piece outstanding at a time. False
// (with errorText set) when a piece cannot be read or written, the delivery is cancelled, or the
// file ends before the declared length: a shorter body than declared must not go out as if
// complete.
bool sendBody(HANDLE archive, AsyncRequest& request, unsigned long long declared,
              const HttpTimeouts& timeouts, const std::wstring& url, std::wstring& errorText) {
  unsigned long long sent = 0;
  reportUploadBytes(0, declared);
  DWORD got = 0;
  BOOL read = ReadFile(archive, request.piece(), AsyncRequest::pieceBytes(), &got, nullptr);
  while (read && got > 0) {
    DWORD next = 0;
    StepEnd end = request.startWrite(got);
    if (end == StepEnd::done) {
      // the next piece is read while this one is on its way
      read = ReadFile(archive, request.piece(), AsyncRequest::pieceBytes(), &next, nullptr);
      end = request.finishWrite(static_cast<DWORD>(timeouts.sendMs));
    }
    if (end != StepEnd::done) {
      if (end == StepEnd::failed) logUploadFailure(L"write", request.error());
      errorText = sendFailedText(url);
      return false;
    }
    sent += got;
    reportUploadBytes(sent, declared);
    got = next;
  }
  if (!read || sent != declared) {
    errorText = sendFailedText(url);
    return false;
  }
  return true;
}

enum class AnswerBody { whole, cut, cancelled };

// Reads at most kAnswerBodyCap bytes of the answer; an endless body is cut off there. Each read
// may wait only for what is left of the answer's time: a service that drips its answer byte by
// byte must not keep the request alive read after read.
AnswerBody readAnswerBody(AsyncRequest& request, const AnswerDeadline& deadline,
                          std::string& body) {
  while (body.size() < kAnswerBodyCap) {
    DWORD left = 0;
    if (!deadline.timeLeft(left)) break;
    limitNextWait(request.handle(), left);
    DWORD available = 0;
    StepEnd end = request.available(available, left);
    if (end == StepEnd::cancelled) return AnswerBody::cancelled;
    if (end != StepEnd::done || available == 0) break;
    if (!deadline.timeLeft(left)) break;
    limitNextWait(request.handle(), left);
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(available, kAnswerBodyCap - body.size()));
    DWORD got = 0;
    end = request.read(body, wanted, got, left);
    if (end == StepEnd::cancelled) return AnswerBody::cancelled;
    if (end != StepEnd::done || got == 0) break;
  }
  // a read that failed because its time ran out is the deadline, not the end of the body
  return deadline.passed() ? AnswerBody::cut : AnswerBody::whole;
}

}  // namespace

std::string jsonStringValue(const std::string& body, const std::string& key) {
  const std::string needle = "\"" + key + "\"";
  size_t at = body.find(needle);
  if (at == std::string::npos) return std::string();
  size_t colon = body.find(':', at + needle.size());
  if (colon == std::string::npos) return std::string();
  size_t quote = body.find('"', colon + 1);
  if (quote == std::string::npos) return std::string();
  std::string value;
  for (size_t i = quote + 1; i < body.size(); ++i) {
    char c = body[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < body.size()) {
      char next = body[++i];
      value += next == 'n' ? '\n' : next;
      continue;
    }
    value += c;
  }
  return value;
}

namespace {

bool postOpenArchive(UniqueHandle& archive, const std::wstring& serviceUrl,
                     const std::wstring& apiKey, const std::wstring& modelName,
                     std::wstring& editorUrl, std::wstring& errorText,
                     const HttpTimeouts& timeouts) {
  LARGE_INTEGER size{};
  GetFileSizeEx(archive.get(), &size);
  const unsigned long long archiveSize = static_cast<unsigned long long>(size.QuadPart);
  reportDeliveryStep(DeliveryStep::uploading);
  if (archiveSize > kLargestArchive) {
    errorText = L"Архив модели слишком большой для отправки: 4 ГБ или больше.";
    return false;
  }

  ServiceAddress address;
  if (!crackServiceAddress(serviceUrl, address)) {
    errorText = L"Некорректный адрес сервера: " + serviceUrl;
    return false;
  }
  // the key would cross the network in the clear; on this machine it never leaves it
  if (!address.secure && !apiKey.empty() && !isLocalHostName(address.host)) {
    errorText = L"API-ключ нельзя передавать без шифрования на адрес " + serviceUrl +
                L". Укажите адрес сервера, начинающийся с https://.";
    return false;
  }

  WinHttpHandle session = openHttpSession(kUserAgent, address);
  if (!session) {
    logUploadFailure(L"session", GetLastError());
    errorText = L"Не удалось открыть сеанс WinHTTP для " + serviceUrl;
    return false;
  }
  WinHttpSetTimeouts(session.get(), timeouts.resolveMs, timeouts.connectMs, timeouts.sendMs,
                     timeouts.receiveMs);
  WinHttpHandle connection(WinHttpConnect(session.get(), address.host.c_str(), address.port, 0));
  if (!connection) {
    logUploadFailure(L"connect", GetLastError());
    errorText = L"Не удалось подключиться к " + serviceUrl;
    return false;
  }
  const std::wstring path = kUploadPath + percentEncode(toUtf8(modelName));
  AsyncRequest request;
  if (!request.open(connection.get(), path.c_str(), address.secure ? WINHTTP_FLAG_SECURE : 0)) {
    logUploadFailure(L"request", request.error());
    errorText = L"Не удалось создать HTTP-запрос к " + serviceUrl;
    return false;
  }
  if (deliveryCancelled()) return false;
  limitRequest(request.handle(), timeouts);
  refuseRedirects(request.handle());

  std::wstring headers = L"Content-Type: application/zip\r\n";
  if (!apiKey.empty()) headers += L"Authorization: Bearer " + apiKey + L"\r\n";
  StepEnd sent = request.send(headers, std::string(), static_cast<DWORD>(archiveSize),
                              sendStepLimitMs(timeouts));
  if (sent != StepEnd::done) {
    if (sent == StepEnd::failed) logUploadFailure(L"send", request.error());
    errorText = L"Не удалось соединиться с сервером " + serviceUrl;
    return false;
  }
  if (!sendBody(archive.get(), request, archiveSize, timeouts, serviceUrl, errorText)) {
    return false;
  }
  // the last byte is out: the model may be on the service from here on
  archive.reset();
  reportDeliveryStep(DeliveryStep::awaitingAnswer);
  const AnswerDeadline deadline(timeouts.receiveMs);
  DWORD left = 0;
  StepEnd answered = StepEnd::failed;
  if (deadline.timeLeft(left)) {
    limitNextWait(request.handle(), left);
    answered = request.receive(left);
  }
  if (answered != StepEnd::done) {
    if (answered == StepEnd::failed) {
      logUploadFailure(L"receive", left ? request.error() : ERROR_WINHTTP_TIMEOUT);
    }
    errorText = sendFailedText(serviceUrl);
    return false;
  }

  DWORD status = 0;
  DWORD statusSize = sizeof(status);
  WinHttpQueryHeaders(request.handle(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX);
  std::string body;
  const AnswerBody read = readAnswerBody(request, deadline, body);
  request.close();
  // a cancel before the whole answer was in ends the delivery; one after it changes nothing
  if (read == AnswerBody::cancelled) return false;
  writeLog(L"Cloud upload HTTP status = " + std::to_wstring(status));
  if (read == AnswerBody::cut) {
    errorText = sendFailedText(serviceUrl);
    return false;
  }

  if (status >= 200 && status <= 299) {
    // the browser opens what comes back: only a web address, never a file or a program
    std::wstring answered = fromUtf8(jsonStringValue(body, "editorUrl"));
    editorUrl = isWebAddress(answered) ? answered : serviceUrl;
    return true;
  }
  // a redirect's body is not the service's word about the upload
  std::wstring reason = status >= 300 && status <= 399
                            ? std::wstring()
                            : serviceErrorText(fromUtf8(jsonStringValue(body, "error")));
  errorText = reason.empty() ? L"Сервер вернул код HTTP " + std::to_wstring(status) : reason;
  return false;
}

}  // namespace

bool postArchive(const std::wstring& archivePath, const std::wstring& serviceUrl,
                 const std::wstring& apiKey, const std::wstring& modelName,
                 std::wstring& editorUrl, std::wstring& errorText,
                 const HttpTimeouts& timeouts) {
  UniqueHandle archive(CreateFileW(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!archive.valid()) {
    errorText = L"Не удалось открыть временный ZIP-архив.";
    return false;
  }
  return postOpenArchive(archive, serviceUrl, apiKey, modelName, editorUrl, errorText, timeouts);
}

bool uploadToCloud(const std::wstring& serviceUrl, const std::wstring& apiKey,
                   const std::wstring& exportFolder, const std::wstring& modelName,
                   std::wstring& editorUrl, std::wstring& errorText,
                   const HttpTimeouts& timeouts) {
  optimizeObj(exportFolder, modelName);
  if (deliveryCancelled()) return false;
  std::wstring archivePath;
  if (!packFolderToZip(exportFolder, archivePath, errorText)) return false;
  // from now on the archive goes with its last handle, however the command or the process ends
  UniqueHandle archive(CreateFileW(archivePath.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!archive.valid()) {
    DeleteFileW(archivePath.c_str());
    errorText = L"Не удалось открыть временный ZIP-архив.";
    return false;
  }
  return postOpenArchive(archive, serviceUrl, apiKey, modelName, editorUrl, errorText, timeouts);
}

bool uploadToCloud(const std::wstring& serviceUrl, const std::wstring& apiKey,
                   const std::wstring& exportFolder, const std::wstring& modelName,
                   std::wstring& editorUrl, std::wstring& errorText) {
  return uploadToCloud(serviceUrl, apiKey, exportFolder, modelName, editorUrl, errorText,
                       kUploadTimeouts);
}
