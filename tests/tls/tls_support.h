// The loopback services of the HTTPS tests, one per certificate, each started by its CTest
// fixture below VIMO_TLS_SERVICES: "localhost" (trusted, right name), "othername" (another
// name), "expired" and "untrusted" (signed by a root that is never installed).
#pragma once
#include <string>

#include "delivery_support.h"

bool connectTlsService(LoopbackService& service, const char* certificate, std::string& reason);
// https://localhost:<port><path>: the name the certificates carry
std::wstring httpsUrl(const LoopbackService& service, const std::wstring& path = L"");
// The code of the one "<delivery> failed at <step>: WinHTTP error <code>" line, or 0 when the
// log is not exactly that one line.
unsigned long failureCodeLogged(const std::string& delivery, const std::string& step);
// What WinHTTP reports when it refuses a server's certificate.
bool isCertificateError(unsigned long code);
