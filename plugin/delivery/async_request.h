// One asynchronous WinHTTP request, driven step by step by the thread that opened it: one call
// at a time, each followed by a wait for its completion, the delivery's cancel and the step's
// own deadline. The status callback only records what completed and signals.
//
// A cancel and every deadline end the request the same way: no further call is issued, the
// request handle is closed once, every completion that still arrives is ignored, and the
// per-request context (with the buffers WinHTTP may still fill) is freed only when WinHTTP
// reports the handle closing. Nobody waits for that report: opening a request pins the
// plug-in's library for the rest of the process, so the callback always finds its code.
#pragma once
#include <windows.h>
#include <winhttp.h>

#include <string>

class DeliveryControl;

enum class StepEnd { done, failed, cancelled };

class AsyncRequest {
 public:
  // A cancel of control (when given) ends the step under way.
  explicit AsyncRequest(DeliveryControl* control = nullptr) : control_(control) {}
  ~AsyncRequest();
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  // "POST path" on a connection of an asynchronous session (WINHTTP_FLAG_ASYNC); false when
  // the request cannot be opened or made asynchronous (error() tells why).
  bool open(HINTERNET connection, const wchar_t* path, DWORD flags);
  // Null once closed: no call may use the handle after that.
  HINTERNET handle() const { return request_; }
  // The WinHTTP error of the last failed step (ERROR_WINHTTP_TIMEOUT when the step's own
  // deadline passed first).
  DWORD error() const { return error_; }

  // WinHttpSendRequest. The optional data travels in this call and lives with the request.
  StepEnd send(const std::wstring& headers, const std::string& optional, DWORD totalLength,
               DWORD limitMs);
  // The buffer of pieceBytes() that the next startWrite() sends from. There are two, taken in
  // turn, so the caller can fill the next piece while the last one is on its way.
  char* piece();
  static DWORD pieceBytes();
  // WinHttpWriteData of the first bytes of piece(), without waiting; then piece() is the other
  // buffer. done when the write is under way, and finishWrite() must follow.
  StepEnd startWrite(DWORD bytes);
  StepEnd finishWrite(DWORD limitMs);
  // WinHttpReceiveResponse.
  StepEnd receive(DWORD limitMs);
  // WinHttpQueryDataAvailable; bytes is 0 at the end of the answer.
  StepEnd available(DWORD& bytes, DWORD limitMs);
  // WinHttpReadData of at most wanted bytes, appended to into; got is 0 at the end.
  StepEnd read(std::string& into, DWORD wanted, DWORD& got, DWORD limitMs);

  // Closes the request (once; later calls do nothing).
  void close();

  // What the status callback records into; freed on HANDLE_CLOSING only.
  struct Context;

 private:
  StepEnd issued(BOOL accepted, DWORD limitMs);
  StepEnd awaitReport(DWORD limitMs);
  StepEnd abandon(StepEnd why);
  bool cancelled() const;

  DeliveryControl* control_;
  HINTERNET request_ = nullptr;
  Context* context_ = nullptr;
  DWORD error_ = 0;
  int fill_ = 0;  // the buffer piece() hands out
};

// How many per-request contexts were made, freed on HANDLE_CLOSING, and destroyed in all (the
// three agree once every request has closed), and how many body pieces were issued.
struct RequestContextTally {
  long made = 0;
  long freedOnClosing = 0;
  long destroyed = 0;
  long piecesIssued = 0;
};
RequestContextTally requestContextTally();

// A test hook: with VIMO_TEST_CLOSING_DELAY_MS set, the status callback stays this long in the
// plug-in's code after it has freed the context on the closing report, as a worker thread that
// loses the processor there would.
inline constexpr wchar_t kClosingDelayVariable[] = L"VIMO_TEST_CLOSING_DELAY_MS";
