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

// Sends the archive after the headers, from its start, in file order, one piece outstanding at
// a time. False (with errorText set) when a piece cannot be read or written, the delivery is
// cancelled, or the file ends before the declared length: a shorter body than declared must not
// go out as if complete.
bool sendBody(HANDLE archive, AsyncRequest& request, unsigned long long declared,
              const HttpTimeouts& timeouts, const std::wstring& url, DeliveryControl* control,
              std::wstring& errorText) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(archive, start, nullptr, FILE_BEGIN)) {
    errorText = sendFailedText(url);
    return false;
  }
  unsigned long long sent = 0;
  reportUploadBytes(control, 0, declared);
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
      if (end == StepEnd::failed) logUploadFailure(control, L"write", request.error());
      errorText = sendFailedText(url);
      return false;
    }
    sent += got;
    reportUploadBytes(control, sent, declared);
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
  bool ended = false;
  while (body.size() < kAnswerBodyCap) {
    DWORD left = 0;
    if (!deadline.timeLeft(left)) break;
    limitNextWait(request.handle(), left);
    DWORD available = 0;
    StepEnd end = request.available(available, left);
    if (end == StepEnd::cancelled) return AnswerBody::cancelled;
    if (end != StepEnd::done) break;
    if (available == 0) {
      ended = true;
      break;
    }
    if (!deadline.timeLeft(left)) break;
    limitNextWait(request.handle(), left);
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(available, kAnswerBodyCap - body.size()));
    DWORD got = 0;
    end = request.read(body, wanted, got, left);
    if (end == StepEnd::cancelled) return AnswerBody::cancelled;
    if (end != StepEnd::done) break;
    if (got == 0) {
      ended = true;
      break;
    }
  }
  // the cap counts as whole: what is kept of an endless body is all there is to read
  return ended || body.size() >= kAnswerBodyCap ? AnswerBody::whole : AnswerBody::cut;
}

// On a proxy's 407: when the proxy takes the signed-in user's own logon (NTLM or Negotiate),
// hands WinHTTP that logon for the next send. False with Basic only (no password to give).
bool offerSignedInUser(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return false;
  if (target != WINHTTP_AUTH_TARGET_PROXY) return false;
  DWORD scheme = 0;
  if (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) {
    scheme = WINHTTP_AUTH_SCHEME_NEGOTIATE;
  } else if (supported & WINHTTP_AUTH_SCHEME_NTLM) {
    scheme = WINHTTP_AUTH_SCHEME_NTLM;
  } else {
    return false;
  }
  // null name and password: the credentials of the user who runs the host
  return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr,
                               nullptr) != FALSE;
}

DWORD answerStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD statusSize = sizeof(status);
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX);
  return status;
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

// One upload of an open archive. The archive stays open until the answer is in: a proxy that
// takes the user's logon gets the whole request once more.
UploadOutcome postOpenArchive(UniqueHandle& archive, const std::wstring& serviceUrl,
                              const std::wstring& apiKey, const std::wstring& modelName,
                              const HttpTimeouts& timeouts, DeliveryControl* control) {
  UploadOutcome outcome;
  std::wstring& errorText = outcome.errorText;
  LARGE_INTEGER size{};
  GetFileSizeEx(archive.get(), &size);
  const unsigned long long archiveSize = static_cast<unsigned long long>(size.QuadPart);
  reportDeliveryStep(control, DeliveryStep::uploading);
  if (archiveSize > kLargestArchive) {
    errorText = L"Архив модели слишком большой для отправки: 4 ГБ или больше.";
    return outcome;
  }

  ServiceAddress address;
  if (!crackServiceAddress(serviceUrl, address)) {
    errorText = L"Некорректный адрес сервера: " + serviceUrl;
    return outcome;
  }
  // the key would cross the network in the clear; on this machine it never leaves it
  if (!address.secure && !apiKey.empty() && !isLocalHostName(address.host)) {
    errorText = L"API-ключ нельзя передавать без шифрования на адрес " + serviceUrl +
                L". Укажите адрес сервера, начинающийся с https://.";
    return outcome;
  }

  WinHttpHandle session = openHttpSession(kUserAgent, address);
  if (!session) {
    logUploadFailure(control, L"session", GetLastError());
    errorText = L"Не удалось открыть сеанс WinHTTP для " + serviceUrl;
    return outcome;
  }
  WinHttpSetTimeouts(session.get(), timeouts.resolveMs, timeouts.connectMs, timeouts.sendMs,
                     timeouts.receiveMs);
  WinHttpHandle connection(WinHttpConnect(session.get(), address.host.c_str(), address.port, 0));
  if (!connection) {
    logUploadFailure(control, L"connect", GetLastError());
    errorText = L"Не удалось подключиться к " + serviceUrl;
    return outcome;
  }
  const std::wstring path = kUploadPath + percentEncode(toUtf8(modelName));
  AsyncRequest request(control);
  if (!request.open(connection.get(), path.c_str(), address.secure ? WINHTTP_FLAG_SECURE : 0)) {
    logUploadFailure(control, L"request", request.error());
    errorText = L"Не удалось создать HTTP-запрос к " + serviceUrl;
    return outcome;
  }
  if (deliveryCancelled(control)) return outcome;
  limitRequest(request.handle(), timeouts);
  refuseRedirects(request.handle());

  std::wstring headers = L"Content-Type: application/zip\r\n";
  if (!apiKey.empty()) headers += L"Authorization: Bearer " + apiKey + L"\r\n";
  // the proxy's refusal that a second attempt with the user's logon answers, if it was made
  DWORD refusedByProxy = 0;
  DWORD status = 0;
  std::string body;
  AnswerBody read = AnswerBody::cut;
  for (;;) {
    StepEnd sent = request.send(headers, std::string(), static_cast<DWORD>(archiveSize),
                                sendStepLimitMs(timeouts));
    if (sent == StepEnd::done) {
      sent = sendBody(archive.get(), request, archiveSize, timeouts, serviceUrl, control,
                      errorText)
                 ? StepEnd::done
                 : StepEnd::failed;
    } else {
      if (sent == StepEnd::failed) logUploadFailure(control, L"send", request.error());
      errorText = L"Не удалось соединиться с сервером " + serviceUrl;
    }
    if (sent != StepEnd::done) {
      if (refusedByProxy) errorText = statusErrorText(refusedByProxy, archiveSize);
      outcome.status = refusedByProxy;
      return outcome;
    }
    // the last byte is out: the model may be on the service from here on
    reportDeliveryStep(control, DeliveryStep::awaitingAnswer);
    const AnswerDeadline deadline(timeouts.receiveMs);
    DWORD left = 0;
    StepEnd answered = StepEnd::failed;
    if (deadline.timeLeft(left)) {
      limitNextWait(request.handle(), left);
      answered = request.receive(left);
    }
    if (answered != StepEnd::done) {
      if (answered == StepEnd::failed) {
        logUploadUnanswered(control, L"receive", left ? request.error() : ERROR_WINHTTP_TIMEOUT);
        outcome.unanswered = true;
      }
      errorText = sendFailedText(serviceUrl);
      return outcome;
    }
    status = answerStatus(request.handle());
    body.clear();
    read = readAnswerBody(request, deadline, body);
    if (read != AnswerBody::cancelled) {
      writeLog(L"Cloud upload HTTP status = " + std::to_wstring(status));
    }
    if (status != 407 || refusedByProxy || read == AnswerBody::cancelled) break;
    if (!offerSignedInUser(request.handle())) break;
    refusedByProxy = status;
  }
  request.close();
  outcome.status = status;

  if (status >= 200 && status <= 299) {
    // delivered, whatever became of the body; the browser opens what comes back: only a web
    // address, never a file or a program
    std::wstring answered =
        read == AnswerBody::whole ? fromUtf8(jsonStringValue(body, "editorUrl")) : std::wstring();
    outcome.editorUrl = isWebAddress(answered) ? answered : serviceUrl;
    outcome.delivered = true;
    return outcome;
  }
  // a cancel before a failed answer was in ends the delivery without a word
  if (read == AnswerBody::cancelled) return outcome;
  // neither a redirect's body nor a cut one is the service's word about the upload
  std::wstring reason = (status >= 300 && status <= 399) || read != AnswerBody::whole
                            ? std::wstring()
                            : serviceErrorText(fromUtf8(jsonStringValue(body, "error")));
  errorText = reason.empty() ? statusErrorText(status, archiveSize) : reason;
  return outcome;
}

bool toPartResult(const UploadOutcome& outcome, std::wstring& editorUrl,
                  std::wstring& errorText) {
  if (outcome.delivered) {
    editorUrl = outcome.editorUrl;
  } else {
    errorText = outcome.errorText;
  }
  return outcome.delivered;
}

}  // namespace

UploadOutcome postArchiveFile(const std::wstring& archivePath, const std::wstring& serviceUrl,
                              const std::wstring& apiKey, const std::wstring& modelName,
                              const HttpTimeouts& timeouts, DeliveryControl* control) {
  UniqueHandle archive(CreateFileW(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!archive.valid()) {
    UploadOutcome outcome;
    outcome.errorText = L"Не удалось открыть временный ZIP-архив.";
    return outcome;
  }
  return postOpenArchive(archive, serviceUrl, apiKey, modelName, timeouts, control);
}

bool postArchive(const std::wstring& archivePath, const std::wstring& serviceUrl,
                 const std::wstring& apiKey, const std::wstring& modelName,
                 std::wstring& editorUrl, std::wstring& errorText,
                 const HttpTimeouts& timeouts) {
  return toPartResult(postArchiveFile(archivePath, serviceUrl, apiKey, modelName, timeouts),
                      editorUrl, errorText);
}

UploadOutcome uploadModel(const std::wstring& serviceUrl, const std::wstring& apiKey,
                          const std::wstring& exportFolder, const std::wstring& modelName,
                          const HttpTimeouts& timeouts, DeliveryControl* control) {
  UploadOutcome outcome;
  optimizeObj(exportFolder, modelName, kChildTimeLimitMs, control);
  if (deliveryCancelled(control)) return outcome;
  std::wstring archivePath;
  if (!packFolderToZip(exportFolder, archivePath, outcome.errorText, kChildTimeLimitMs, control)) {
    return outcome;
  }
  // from now on the archive goes with its last handle, however the command or the process ends
  UniqueHandle archive(CreateFileW(archivePath.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!archive.valid()) {
    DeleteFileW(archivePath.c_str());
    outcome.errorText = L"Не удалось открыть временный ZIP-архив.";
    return outcome;
  }
  return postOpenArchive(archive, serviceUrl, apiKey, modelName, timeouts, control);
}

bool uploadToCloud(const std::wstring& serviceUrl, const std::wstring& apiKey,
                   const std::wstring& exportFolder, const std::wstring& modelName,
                   std::wstring& editorUrl, std::wstring& errorText,
                   const HttpTimeouts& timeouts) {
  return toPartResult(uploadModel(serviceUrl, apiKey, exportFolder, modelName, timeouts, nullptr),
                      editorUrl, errorText);
}

bool uploadToCloud(const std::wstring& serviceUrl, const std::wstring& apiKey,
                   const std::wstring& exportFolder, const std::wstring& modelName,
                   std::wstring& editorUrl, std::wstring& errorText) {
  return uploadToCloud(serviceUrl, apiKey, exportFolder, modelName, editorUrl, errorText,
                       kUploadTimeouts);
}
