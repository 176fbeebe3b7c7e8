/*
 * Writes one log line for a failed network step unless the user's cancel caused the failure; a
 * null control counts as not cancelled, so callers that run without one still get their failures
 * logged.
 */
#include "delivery_failure_log.h"

#include <string>

#include "delivery_control.h"
#include "log.h"

namespace {
// a request that the user's cancel closed did not fail; the cancel has its own line
bool cancelled(const DeliveryControl* control) { return deliveryCancelled(control); }

void logFailure(const DeliveryControl* control, const wchar_t* delivery, const wchar_t* step,
                DWORD error) {
  if (cancelled(control)) return;
  writeLog(std::wstring(delivery) + L" failed at " + step + L": WinHTTP error " +
           std::to_wstring(error));
}
}  // namespace

void logUploadFailure(const DeliveryControl* control, const wchar_t* step, DWORD error) {
  logFailure(control, L"Cloud upload", step, error);
}

void logPushFailure(const DeliveryControl* control, const wchar_t* step, DWORD error) {
  logFailure(control, L"Bridge push", step, error);
}

void logUploadUnanswered(const DeliveryControl* control, const wchar_t* step, DWORD error) {
  // This line bypasses logFailure, whose wording would call the upload failed although the archive
  // went out, so it needs its own cancel check.
  if (cancelled(control)) return;
  writeLog(std::wstring(L"Cloud upload: archive sent, no answer (") + step + L": WinHTTP error " +
           std::to_wstring(error) + L")");
}
