// Adds a test root certificate (a DER file) to the prefix's LocalMachine ROOT store, so that
// Wine's WinHTTP trusts the test services' certificates. Test code only.
//   install-test-ca.exe <root.der>
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>

#include "win_handles.h"

namespace {

bool readFile(const wchar_t* path, std::string& bytes) {
  UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  char buffer[16384];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  return !bytes.empty();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fwprintf(stderr, L"usage: install-test-ca.exe <root.der>\n");
    return 2;
  }
  std::string der;
  if (!readFile(argv[1], der)) {
    fwprintf(stderr, L"cannot read %ls\n", argv[1]);
    return 1;
  }
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                   CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (!store) {
    fwprintf(stderr, L"CertOpenStore failed: %lu\n", GetLastError());
    return 1;
  }
  BOOL added = CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  DWORD addError = added ? 0 : GetLastError();
  // the store reaches the registry only when it is closed
  BOOL closed = CertCloseStore(store, 0);
  if (!added) {
    fwprintf(stderr, L"CertAddEncodedCertificateToStore failed: %lu\n", addError);
    return 1;
  }
  if (!closed) {
    fwprintf(stderr, L"CertCloseStore failed: %lu\n", GetLastError());
    return 1;
  }
  wprintf(L"test root added to LocalMachine\\ROOT\n");
  return 0;
}
