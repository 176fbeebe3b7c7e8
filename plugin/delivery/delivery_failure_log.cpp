#include "delivery_failure_log.h"

#include <string>

#include "delivery_control.h"
#include "log.h"

namespace {
void logFailure(const wchar_t* delivery, const wchar_t* step, DWORD error) {
  // a request that the user's cancel closed did not fail; the cancel has its own line
  if (deliveryCancelled()) return;
  writeLog(std::wstring(delivery) + L" failed at " + step + L": WinHTTP error " +
           std::to_wstring(error));
}
}  // namespace

void logUploadFailure(const wchar_t* step, DWORD error) { logFailure(L"Cloud upload", step, error); }

void logPushFailure(const wchar_t* step, DWORD error) { logFailure(L"Bridge push", step, error); }
