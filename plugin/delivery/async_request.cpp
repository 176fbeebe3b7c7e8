#include "async_request.h"

#include <atomic>
#include <memory>

#include "delivery_control.h"

namespace {

constexpr DWORD kPieceBytes = 65536;
// WinHTTP's own time-out of a step normally reports first; the step's deadline is the backstop
constexpr DWORD kStepMarginMs = 1000;
// how long a request closed between two steps may take to report closing
constexpr DWORD kIdleCloseMs = 5000;

std::atomic<long> g_made{0};
std::atomic<long> g_freedOnClosing{0};
std::atomic<long> g_destroyed{0};
std::atomic<long> g_piecesIssued{0};

thread_local LingeringRequests* t_lingering = nullptr;

DWORD remainingMs(const LingeringRequests::Entry& e) {
  DWORD spent = GetTickCount() - e.closedAt;
  return spent >= e.boundMs ? 0 : e.boundMs - spent;
}

// Waits for one closing report within its bound and lets the event go; false when it never came.
bool awaitClosing(const LingeringRequests::Entry& e) {
  bool reported = WaitForSingleObject(e.closed, remainingMs(e)) == WAIT_OBJECT_0;
  CloseHandle(e.closed);
  return reported;
}

}  // namespace

struct AsyncRequest::Context {
  HANDLE completed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // set before the close: whatever completes afterwards is nobody's business
  std::atomic<bool> ignoring{false};
  // the last completion, written by the callback before it signals
  DWORD status = 0;
  DWORD error = 0;
  DWORD bytes = 0;
  // what WinHTTP reads from or writes into while a step is under way
  std::unique_ptr<char[]> buffer{new char[kPieceBytes]};
  std::wstring headers;
  std::string optional;

  Context() { ++g_made; }
  ~Context() {
    if (completed) CloseHandle(completed);
    if (closed) CloseHandle(closed);
    ++g_destroyed;
  }
  bool ready() const { return completed && closed; }
};

namespace {

void CALLBACK onRequestStatus(HINTERNET, DWORD_PTR value, DWORD status, LPVOID info,
                              DWORD length) {
  auto* context = reinterpret_cast<AsyncRequest::Context*>(value);
  if (!context) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    // the last report for the handle: nothing of WinHTTP's refers to the context any more
    SetEvent(context->closed);
    ++g_freedOnClosing;
    delete context;
    return;
  }
  if (context->ignoring.load()) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      context->bytes = 0;
      break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      context->bytes = info && length >= sizeof(DWORD) ? *static_cast<DWORD*>(info) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      context->bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      context->error = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    default:
      return;  // news on the way (a certificate's trouble comes again as REQUEST_ERROR)
  }
  context->status = status;
  SetEvent(context->completed);
}

}  // namespace

AsyncRequest::~AsyncRequest() { close(); }

bool AsyncRequest::open(HINTERNET connection, const wchar_t* path, DWORD flags) {
  std::unique_ptr<Context> context(new (std::nothrow) Context());
  if (!context || !context->ready()) {
    error_ = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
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
  if (DeliveryControl* control = currentDeliveryControl()) cancel_ = control->cancelEvent();
  return true;
}

char* AsyncRequest::piece() { return context_ ? context_->buffer.get() : nullptr; }

DWORD AsyncRequest::pieceBytes() { return kPieceBytes; }

StepEnd AsyncRequest::issued(BOOL accepted, DWORD limitMs) {
  if (!accepted) {
    error_ = GetLastError();
    return StepEnd::failed;
  }
  HANDLE waits[2] = {context_->completed, cancel_};
  const DWORD woke = WaitForMultipleObjects(cancel_ ? 2 : 1, waits, FALSE, limitMs + kStepMarginMs);
  // a completion and a cancel at the same moment: what happened counts
  if (woke == WAIT_OBJECT_0) {
    if (context_->status != WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return StepEnd::done;
    error_ = context_->error;
    return StepEnd::failed;
  }
  if (woke == WAIT_OBJECT_0 + 1) return abandon(StepEnd::cancelled, limitMs);
  error_ = ERROR_WINHTTP_TIMEOUT;
  return abandon(StepEnd::failed, limitMs);
}

StepEnd AsyncRequest::abandon(StepEnd why, DWORD lingerMs) {
  closeHandle(lingerMs);
  return why;
}

StepEnd AsyncRequest::send(const std::wstring& headers, const std::string& optional,
                           DWORD totalLength, DWORD limitMs) {
  if (!request_) return StepEnd::failed;
  if (deliveryCancelled()) return abandon(StepEnd::cancelled, 0);
  context_->headers = headers;
  context_->optional = optional;
  void* data = context_->optional.empty() ? WINHTTP_NO_REQUEST_DATA : context_->optional.data();
  ResetEvent(context_->completed);
  return issued(WinHttpSendRequest(request_, context_->headers.c_str(),
                                   static_cast<DWORD>(context_->headers.size()), data,
                                   static_cast<DWORD>(context_->optional.size()), totalLength,
                                   reinterpret_cast<DWORD_PTR>(context_)),
                limitMs);
}

StepEnd AsyncRequest::write(DWORD bytes, DWORD limitMs) {
  if (!request_) return StepEnd::failed;
  if (deliveryCancelled()) return abandon(StepEnd::cancelled, 0);
  ResetEvent(context_->completed);
  ++g_piecesIssued;
  return issued(WinHttpWriteData(request_, context_->buffer.get(), bytes, nullptr), limitMs);
}

StepEnd AsyncRequest::receive(DWORD limitMs) {
  if (!request_) return StepEnd::failed;
  if (deliveryCancelled()) return abandon(StepEnd::cancelled, 0);
  ResetEvent(context_->completed);
  return issued(WinHttpReceiveResponse(request_, nullptr), limitMs);
}

StepEnd AsyncRequest::available(DWORD& bytes, DWORD limitMs) {
  bytes = 0;
  if (!request_) return StepEnd::failed;
  if (deliveryCancelled()) return abandon(StepEnd::cancelled, 0);
  ResetEvent(context_->completed);
  StepEnd end = issued(WinHttpQueryDataAvailable(request_, nullptr), limitMs);
  if (end == StepEnd::done) bytes = context_->bytes;
  return end;
}

StepEnd AsyncRequest::read(std::string& into, DWORD wanted, DWORD& got, DWORD limitMs) {
  got = 0;
  if (!request_) return StepEnd::failed;
  if (deliveryCancelled()) return abandon(StepEnd::cancelled, 0);
  if (wanted > kPieceBytes) wanted = kPieceBytes;
  ResetEvent(context_->completed);
  StepEnd end = issued(WinHttpReadData(request_, context_->buffer.get(), wanted, nullptr), limitMs);
  if (end != StepEnd::done) return end;
  got = context_->bytes <= wanted ? context_->bytes : wanted;
  into.append(context_->buffer.get(), got);
  return end;
}

void AsyncRequest::close() { closeHandle(0); }

void AsyncRequest::closeHandle(DWORD lingerMs) {
  if (!request_) return;
  HANDLE closed = nullptr;
  DuplicateHandle(GetCurrentProcess(), context_->closed, GetCurrentProcess(), &closed, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  context_->ignoring.store(true);
  WinHttpCloseHandle(request_);
  // the context may be gone from here on
  request_ = nullptr;
  context_ = nullptr;
  if (!closed) return;
  const LingeringRequests::Entry entry{closed, GetTickCount(), lingerMs + kIdleCloseMs};
  // the delivering thread waits at its end, so that a cancel does not wait for Wine
  if (t_lingering) {
    t_lingering->add(entry);
  } else {
    awaitClosing(entry);
  }
}

LingeringRequests::LingeringRequests() : previous_(t_lingering) { t_lingering = this; }

LingeringRequests::~LingeringRequests() {
  waitForAll();
  t_lingering = previous_;
}

bool LingeringRequests::waitForAll() {
  bool all = true;
  for (const Entry& e : entries_) all = awaitClosing(e) && all;
  entries_.clear();
  return all;
}

RequestContextTally requestContextTally() {
  return RequestContextTally{g_made.load(), g_freedOnClosing.load(), g_destroyed.load(),
                             g_piecesIssued.load()};
}
