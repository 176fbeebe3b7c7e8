/*
 * Picks the HTTPS test service for a certificate and reads back how a refused delivery ended.
 * connectTlsService points VIMO_HTTP_STATE at that certificate's path below VIMO_TLS_SERVICES and
 * connects; httpsUrl then builds the address from the service's port. After a failed delivery,
 * failureCodeLogged takes the WinHTTP code from the log, and isCertificateError tells a refused
 * certificate from other failures.
 */
#include "tls_support.h"

#include <windows.h>

#include <cstdlib>

bool connectTlsService(LoopbackService& service, const char* certificate, std::string& reason) {
  wchar_t base[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"VIMO_TLS_SERVICES", base, MAX_PATH);
  // 0 means unset or empty; MAX_PATH or more means the value did not fit into base.
  if (n == 0 || n >= MAX_PATH) {
    reason = "VIMO_TLS_SERVICES is not set: run through ctest";
    return false;
  }
  std::string name = certificate;
  ScopedEnv state(L"VIMO_HTTP_STATE", std::wstring(base, n) + L"/" + std::wstring(name.begin(), name.end()));
  return service.connect(reason);
}

std::wstring httpsUrl(const LoopbackService& service, const std::wstring& path) {
  return L"https://localhost:" + std::to_wstring(service.port()) + path;
}

unsigned long failureCodeLogged(const std::string& delivery, const std::string& step) {
  std::vector<std::string> log = logMessages();
  const std::string start = delivery + " failed at " + step + ": WinHTTP error ";
  if (log.size() != 1 || log[0].rfind(start, 0) != 0) return 0;
  const std::string digits = log[0].substr(start.size());
  // strtoul alone would read 12175x as 12175, so a single non-digit after the prefix gives 0
  // instead.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::strtoul(digits.c_str(), nullptr, 10);
}

bool isCertificateError(unsigned long code) {
  switch (code) {
    case 12037:  // ERROR_WINHTTP_SECURE_CERT_DATE_INVALID
    case 12038:  // ERROR_WINHTTP_SECURE_CERT_CN_INVALID
    case 12045:  // ERROR_WINHTTP_SECURE_INVALID_CA
    case 12157:  // ERROR_WINHTTP_SECURE_CHANNEL_ERROR
    case 12169:  // ERROR_WINHTTP_SECURE_INVALID_CERT
    case 12175:  // ERROR_WINHTTP_SECURE_FAILURE
      return true;
    default:
      return false;
  }
}
