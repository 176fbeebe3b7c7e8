#include "async_request.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "delivery_control.h"
#include "module_pin.h"

namespace {

constexpr DWORD kPieceBytes = 65536;
// WinHTTP's own time-out of a step normally reports first; the step's deadline is the backstop
constexpr DWORD kStepMarginMs = 1000;
// how often a wait for a step looks at the cancel flag: the wait itself sleeps on a condition
// variable from the start, which costs no trip to Wine's server per piece as an event does
constexpr DWORD kCancelLookMs = 20;

std::atomic<long> g_made{0};
std::atomic<long> g_freedOnClosing{0};
std::atomic<long> g_destroyed{0};
std::atomic<long> g_piecesIssued{0};

DWORD closingDelayMs() {
  wchar_t value[16] = {};
  DWORD length = GetEnvironmentVariableW(kClosingDelayVariable, value, 16);
  return length > 0 && length < 16 ? static_cast<DWORD>(_wtoi(value)) : 0;
}

}  // namespace

struct AsyncRequest::Context {
  DWORD closingDelayMs = 0;
  // set before the close: whatever completes afterwards is nobody's business
  std::atomic<bool> ignoring{false};
  // the step's completion, recorded by the callback under the lock
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE reportedChanged = CONDITION_VARIABLE_INIT;
  std::atomic<bool> reported{false};
  DWORD status = 0;
  DWORD error = 0;
  DWORD bytes = 0;
  // what WinHTTP reads from or writes into while a step is under way
  std::unique_ptr<char[]> buffer{new (std::nothrow) char[kPieceBytes]};
  std::unique_ptr<char[]> spare{new (std::nothrow) char[kPieceBytes]};
  std::wstring headers;
  std::string optional;

  Context() { ++g_made; }
  ~Context() { ++g_destroyed; }
  bool ready() const { return buffer && spare; }
  // before a step is issued: nothing reported for it yet
  void expectReport() {
    AcquireSRWLockExclusive(&lock);
    reported = false;
    ReleaseSRWLockExclusive(&lock);
  }
};

namespace {

void CALLBACK onRequestStatus(HINTERNET, DWORD_PTR value, DWORD status, LPVOID info,
                              DWORD length) {
  auto* context = reinterpret_cast<AsyncRequest::Context*>(value);
  if (!context) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    // the last report for the handle: nothing of WinHTTP's refers to the context any more
    const DWORD delayMs = context->closingDelayMs;
    ++g_freedOnClosing;
    delete context;
    if (delayMs) Sleep(delayMs);
    return;
  }
  DWORD bytes = 0;
  DWORD error = 0;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      bytes = info && length >= sizeof(DWORD) ? *static_cast<DWORD*>(info) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      error = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError
                   : ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    default:
      return;  // news on the way (a certificate's trouble comes again as REQUEST_ERROR)
  }
  AcquireSRWLockExclusive(&context->lock);
  const bool wanted = !context->ignoring.load();
  if (wanted) {
    context->status = status;
    context->error = error;
    context->bytes = bytes;
    context->reported = true;
  }
  ReleaseSRWLockExclusive(&context->lock);
  if (wanted) WakeConditionVariable(&context->reportedChanged);
}

}  // namespace

AsyncRequest::~AsyncRequest() { close(); }

bool AsyncRequest::open(HINTERNET connection, const wchar_t* path, DWORD flags) {
  std::unique_ptr<Context> context(new (std::nothrow) Context());
  if (!context || !context->ready()) {
    error_ = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  context->closingDelayMs = closingDelayMs();
  // from the first callback on, WinHTTP may call into this library at any time
  pinPluginModule();
  request_ = WinHttpOpenRequest(connection, L"POST", path, nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (!request_) {
    error_ = GetLastError();
    return false;
  }
  const DWORD notices = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;
  DWORD_PTR value = reinterpret_cast<DWORD_PTR>(context.get());
  // the callback first: until the context value is set, its reports carry no context
  if (WinHttpSetStatusCallback(request_, onRequestStatus, notices, 0) ==
          WINHTTP_INVALID_STATUS_CALLBACK ||
      !WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &value, sizeof(value))) {
    error_ = GetLastError();
    WinHttpCloseHandle(request_);
    request_ = nullptr;
    return false;
  }
  // from here on only HANDLE_CLOSING frees the context
  context_ = context.release();
  return true;
}

char* AsyncRequest::piece() {
  if (!context_) return nullptr;
  return fill_ == 0 ? context_->buffer.get() : context_->spare.get();
}

DWORD AsyncRequest::pieceBytes() { return kPieceBytes; }

StepEnd AsyncRequest::issued(BOOL accepted, DWORD limitMs) {
  if (!accepted) {
    error_ = GetLastError();
    return StepEnd::failed;
  }
  return awaitReport(limitMs);
}

StepEnd AsyncRequest::awaitReport(DWORD limitMs) {
  const DWORD start = GetTickCount();
  const DWORD deadline = limitMs + kStepMarginMs;
  Context& c = *context_;
  AcquireSRWLockExclusive(&c.lock);
  // a completion and a cancel at the same moment: what happened counts
  while (!c.reported) {
    const DWORD spent = GetTickCount() - start;
    if (cancelled() || spent >= deadline) break;
    const DWORD left = deadline - spent;
    SleepConditionVariableSRW(&c.reportedChanged, &c.lock, left < kCancelLookMs ? left : kCancelLookMs,
                              0);
  }
  const bool reported = c.reported;
  const DWORD status = c.status;
  const DWORD error = c.error;
  ReleaseSRWLockExclusive(&c.lock);
  if (reported) {
    if (status != WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return StepEnd::done;
    error_ = error;
    return StepEnd::failed;
  }
  if (cancelled()) return abandon(StepEnd::cancelled);
  error_ = ERROR_WINHTTP_TIMEOUT;
  return abandon(StepEnd::failed);
}

StepEnd AsyncRequest::abandon(StepEnd why) {
  close();
  return why;
}

bool AsyncRequest::cancelled() const { return deliveryCancelled(control_); }

StepEnd AsyncRequest::send(const std::wstring& headers, const std::string& optional,
                           DWORD totalLength, DWORD limitMs) {
  if (!request_) return StepEnd::failed;
  if (cancelled()) return abandon(StepEnd::cancelled);
  context_->headers = headers;
  context_->optional = optional;
  void* data = context_->optional.empty() ? WINHTTP_NO_REQUEST_DATA : context_->optional.data();
  context_->expectReport();
  return issued(WinHttpSendRequest(request_, context_->headers.c_str(),
                                   static_cast<DWORD>(context_->headers.size()), data,
                                   static_cast<DWORD>(context_->optional.size()), totalLength,
                                   reinterpret_cast<DWORD_PTR>(context_)),
                limitMs);
}

StepEnd AsyncRequest::startWrite(DWORD bytes) {
  if (!request_) return StepEnd::failed;
  if (cancelled()) return abandon(StepEnd::cancelled);
  context_->expectReport();
  ++g_piecesIssued;
  if (!WinHttpWriteData(request_, piece(), bytes, nullptr)) {
    error_ = GetLastError();
    return StepEnd::failed;
  }
  fill_ = 1 - fill_;
  return StepEnd::done;
}

StepEnd AsyncRequest::finishWrite(DWORD limitMs) {
  if (!request_) return StepEnd::failed;
  return awaitReport(limitMs);
}

StepEnd AsyncRequest::receive(DWORD limitMs) {
  if (!request_) return StepEnd::failed;
  if (cancelled()) return abandon(StepEnd::cancelled);
  context_->expectReport();
  return issued(WinHttpReceiveResponse(request_, nullptr), limitMs);
}

StepEnd AsyncRequest::available(DWORD& bytes, DWORD limitMs) {
  bytes = 0;
  if (!request_) return StepEnd::failed;
  if (cancelled()) return abandon(StepEnd::cancelled);
  context_->expectReport();
  StepEnd end = issued(WinHttpQueryDataAvailable(request_, nullptr), limitMs);
  if (end == StepEnd::done) bytes = context_->bytes;
  return end;
}

StepEnd AsyncRequest::read(std::string& into, DWORD wanted, DWORD& got, DWORD limitMs) {
  got = 0;
  if (!request_) return StepEnd::failed;
  if (cancelled()) return abandon(StepEnd::cancelled);
  if (wanted > kPieceBytes) wanted = kPieceBytes;
  context_->expectReport();
  StepEnd end = issued(WinHttpReadData(request_, context_->buffer.get(), wanted, nullptr), limitMs);
  if (end != StepEnd::done) return end;
  got = context_->bytes <= wanted ? context_->bytes : wanted;
  into.append(context_->buffer.get(), got);
  return end;
}

void AsyncRequest::close() {
  if (!request_) return;
  context_->ignoring.store(true);
  WinHttpCloseHandle(request_);
  // the context may be gone from here on: the closing report frees it
  request_ = nullptr;
  context_ = nullptr;
}

RequestContextTally requestContextTally() {
  return RequestContextTally{g_made.load(), g_freedOnClosing.load(), g_destroyed.load(),
                             g_piecesIssued.load()};
}
