#include "cloud_upload.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>

#include "answer_deadline.h"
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

// Sends the archive after the headers, in file order. False (with errorText set) when a piece
// cannot be read or written, or the file ends before the declared length: a shorter body than
// declared must not go out as if complete.
bool sendBody(HANDLE archive, HINTERNET request, unsigned long long declared,
              const std::wstring& url, std::wstring& errorText) {
  std::unique_ptr<char[]> piece(new char[kUploadPieceBytes]);
  unsigned long long sent = 0;
  reportUploadBytes(0, declared);
  for (;;) {
    if (deliveryCancelled()) {
      errorText = sendFailedText(url);
      return false;
    }
    DWORD got = 0;
    if (!ReadFile(archive, piece.get(), static_cast<DWORD>(kUploadPieceBytes), &got, nullptr)) {
      errorText = sendFailedText(url);
      return false;
    }
    if (got == 0) break;
    DWORD written = 0;
    if (!WinHttpWriteData(request, piece.get(), got, &written)) {
      logUploadFailure(L"write", GetLastError());
      errorText = sendFailedText(url);
      return false;
    }
    sent += got;
    reportUploadBytes(sent, declared);
  }
  if (sent != declared) {
    errorText = sendFailedText(url);
    return false;
  }
  return true;
}

// Each read may wait only for what is left of the answer's time: a service that drips its
// answer byte by byte must not keep the request alive read after read.
bool limitNextRead(HINTERNET request, const AnswerDeadline& deadline) {
  DWORD left = 0;
  if (!deadline.timeLeft(left)) return false;
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof(left));
  return true;
}

// Reads at most kAnswerBodyCap bytes of the answer; an endless body is cut off there. False
// when the answer's deadline passed (or the delivery was cancelled) before the body was whole.
bool readAnswerBody(HINTERNET request, const AnswerDeadline& deadline, std::string& body) {
  while (body.size() < kAnswerBodyCap) {
    if (deliveryCancelled() || !limitNextRead(request, deadline)) return false;
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available) || available == 0) break;
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(available, kAnswerBodyCap - body.size()));
    std::string chunk(wanted, '\0');
    DWORD got = 0;
    if (!WinHttpReadData(request, chunk.data(), wanted, &got) || got == 0) break;
    body.append(chunk.data(), got);
  }
  // a read that failed because its time ran out is the deadline, not the end of the body
  return !deliveryCancelled() && !deadline.passed();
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
  WinHttpHandle request(WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           address.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    logUploadFailure(L"request", GetLastError());
    errorText = L"Не удалось создать HTTP-запрос к " + serviceUrl;
    return false;
  }
  CancellableRequest cancellable(request);
  if (cancellable.refused()) return false;
  limitWaitForAnswer(request.get(), timeouts);
  refuseRedirects(request.get());

  std::wstring headers = L"Content-Type: application/zip\r\n";
  if (!apiKey.empty()) headers += L"Authorization: Bearer " + apiKey + L"\r\n";
  if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                          WINHTTP_NO_REQUEST_DATA, 0, static_cast<DWORD>(archiveSize), 0)) {
    logUploadFailure(L"send", GetLastError());
    errorText = L"Не удалось соединиться с сервером " + serviceUrl;
    return false;
  }
  if (!sendBody(archive.get(), request.get(), archiveSize, serviceUrl, errorText)) return false;
  archive.reset();
  const AnswerDeadline deadline(timeouts.receiveMs);
  if (!WinHttpReceiveResponse(request.get(), nullptr)) {
    logUploadFailure(L"receive", GetLastError());
    errorText = sendFailedText(serviceUrl);
    return false;
  }

  DWORD status = 0;
  DWORD statusSize = sizeof(status);
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX);
  std::string body;
  const bool wholeAnswer = readAnswerBody(request.get(), deadline, body);
  if (deliveryCancelled()) return false;
  writeLog(L"Cloud upload HTTP status = " + std::to_wstring(status));
  if (!wholeAnswer) {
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

bool uploadToCloud(const std::wstring& serviceUrl, const std::wstring& apiKey,
                   const std::wstring& exportFolder, const std::wstring& modelName,
                   std::wstring& editorUrl, std::wstring& errorText,
                   const HttpTimeouts& timeouts) {
  optimizeObj(exportFolder, modelName);
  if (deliveryCancelled()) return false;
  std::wstring archivePath;
  if (!packFolderToZip(exportFolder, archivePath, errorText)) return false;
  bool delivered =
      postArchive(archivePath, serviceUrl, apiKey, modelName, editorUrl, errorText, timeouts);
  // the archive is deleted after every attempt, whatever became of it
  DeleteFileW(archivePath.c_str());
  return delivered;
}

bool uploadToCloud(const std::wstring& serviceUrl, const std::wstring& apiKey,
                   const std::wstring& exportFolder, const std::wstring& modelName,
                   std::wstring& editorUrl, std::wstring& errorText) {
  return uploadToCloud(serviceUrl, apiKey, exportFolder, modelName, editorUrl, errorText,
                       kUploadTimeouts);
}
