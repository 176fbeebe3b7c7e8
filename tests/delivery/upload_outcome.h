// What the outcome tables share: an upload run as the export command runs it (on the
// delivering thread, under the progress window) and the checks of what the user is then told:
// the box (text and buttons), the log line, the address the browser would open, whether a
// second upload is offered, and that nothing of the delivery is left behind.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "cloud_upload.h"
#include "http_timeouts.h"
#include "upload_export.h"

// Which box follows the upload: none (delivered), the question that offers the settings and a
// second upload, an OK box with the reason, or the box of an upload that got no answer.
enum class Box { none, question, ok, unanswered };

struct OutcomeCase {
  const char* name;
  std::string answer;
  Box box;
  // the reason shown in the box ("=" the send error; a 413's size is appended by the check)
  std::wstring reason;
  // the log line, or its beginning when it ends in "…"
  std::string log;
  bool bigArchive = false;  // large enough that a reset lands in the middle of the body
};

inline void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

inline constexpr HttpTimeouts kOneSecondAnswer{2000, 2000, 5000, 1000};

std::string statusAnswer(int status, const std::string& more = "");
inline const std::wstring kKeyRefused = L"\nСервер не принял API-ключ.";
inline const std::wstring kLater = L"\nСервер VIMO временно недоступен. Повторите попытку позже.";

class UploadOutcomeTest : public UploadExport {
 protected:
  explicit UploadOutcomeTest(const wchar_t* folderName) : UploadExport(folderName) {}
  void SetUp() override;

  // 8 MiB of incompressible texture, so that the archive is still on its way for a while.
  void addBigTexture();
  // The upload to url on the delivering thread while this thread runs the progress window's
  // loop, as the export command has it. Once that returns, neither the progress window nor the
  // delivering thread may be left.
  UploadOutcome deliverAsTheCommandDoes(const std::wstring& url, const HttpTimeouts& timeouts);
  // What the user is told after outcome, checked against c; archiveBytes is the size the
  // service (or the gateway) saw, for a 413's text.
  void expectTold(const OutcomeCase& c, const UploadOutcome& outcome, const std::wstring& url,
                  size_t archiveBytes);
};
