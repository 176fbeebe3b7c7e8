// Cloud delivery of one export: optimize, pack, POST the archive, read the editor address.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

#include "http_timeouts.h"

class DeliveryControl;

// How an upload ended, as the export command tells the user.
struct UploadOutcome {
  // the service answered 200..299 (whatever became of the answer's body); editorUrl is set
  bool delivered = false;
  // the whole archive went out and no status came back (a reset, a closed connection, the
  // answer's deadline): the service may well have the model
  bool unanswered = false;
  // the answer's status; 0 when none arrived
  DWORD status = 0;
  std::wstring editorUrl;
  // on failure: the reason to show the user
  std::wstring errorText;
};

// Runs the whole cloud delivery for the export folder (which holds modelName + ".obj").
// True only when the service answered 200..299; editorUrl is then set. On failure errorText
// holds the reason to show the user. Both outputs are passed in empty.
bool uploadToCloud(const std::wstring& serviceUrl, const std::wstring& apiKey,
                   const std::wstring& exportFolder, const std::wstring& modelName,
                   std::wstring& editorUrl, std::wstring& errorText);

// The string value of "key" in a JSON answer body, found by a minimal scanner; empty if none.
std::string jsonStringValue(const std::string& body, const std::string& key);

// The same delivery with other WinHTTP time-outs (tests shorten them).
bool uploadToCloud(const std::wstring& serviceUrl, const std::wstring& apiKey,
                   const std::wstring& exportFolder, const std::wstring& modelName,
                   std::wstring& editorUrl, std::wstring& errorText,
                   const HttpTimeouts& timeouts);

// The same delivery under a delivery's control (null: nothing cancels it), with all it found.
UploadOutcome uploadModel(const std::wstring& serviceUrl, const std::wstring& apiKey,
                          const std::wstring& exportFolder, const std::wstring& modelName,
                          const HttpTimeouts& timeouts, DeliveryControl* control);

// The network half of the delivery: POSTs an existing archive as the model modelName and reads
// the answer, all of it within the receive time-out (one deadline, however many reads the answer
// takes). The archive is only read; deleting it is the caller's business.
bool postArchive(const std::wstring& archivePath, const std::wstring& serviceUrl,
                 const std::wstring& apiKey, const std::wstring& modelName,
                 std::wstring& editorUrl, std::wstring& errorText,
                 const HttpTimeouts& timeouts = kUploadTimeouts);
UploadOutcome postArchiveFile(const std::wstring& archivePath, const std::wstring& serviceUrl,
                              const std::wstring& apiKey, const std::wstring& modelName,
                              const HttpTimeouts& timeouts = kUploadTimeouts,
                              DeliveryControl* control = nullptr);

// The archive travels in pieces of this size and is never held in memory whole.
inline constexpr size_t kUploadPieceBytes = 65536;
// Only this much of the service's answer is kept; the rest is not read.
inline constexpr size_t kAnswerBodyCap = 1 << 20;
