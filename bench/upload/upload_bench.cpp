// Uploads one archive several times with the plug-in's own upload code (postArchive) and
// prints, per run, the seconds, the throughput and the process's peak working set, so that the
// bench script can set them beside curl's upload of the same file to the same service.
//   upload_bench.exe <archive (Windows path)> <service address> <runs> [raw piece bytes]
// With a piece size it bypasses the plug-in and sends the file with bare WinHTTP calls in
// pieces of that size: the ceiling that this WinHTTP sets for the plug-in's own loop.
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <vector>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cloud_upload.h"
// built against the plug-in as it is now, the upload runs under a delivery control, as the
// export command runs it (progress counted, cancel looked at between pieces); against an older
// plug-in without one, as that plug-in ran it
#if __has_include("delivery_control.h")
#include "delivery_control.h"
#define VIMO_BENCH_CONTROL 1
#endif

namespace {

double seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double peakWorkingSetMiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return -1;
  return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// The plug-in's loop without the plug-in: connect, send the file in pieces, read the status.
bool rawUpload(const std::wstring& archive, const std::wstring& url, DWORD piece) {
  URL_COMPONENTS parts{};
  wchar_t host[256] = {};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return false;
  HANDLE file = CreateFileW(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, host, parts.nPort, 0);
  HINTERNET request = WinHttpOpenRequest(connection, L"POST", L"/api/vimo/upload?name=raw",
                                         nullptr, nullptr, nullptr, 0);
  bool ok = WinHttpSendRequest(request, L"Content-Type: application/zip\r\n", (DWORD)-1, nullptr,
                               0, static_cast<DWORD>(size.QuadPart), 0);
  std::vector<char> buffer(piece);
  DWORD got = 0;
  while (ok && ReadFile(file, buffer.data(), piece, &got, nullptr) && got > 0) {
    DWORD written = 0;
    ok = WinHttpWriteData(request, buffer.data(), got, &written);
  }
  ok = ok && WinHttpReceiveResponse(request, nullptr);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  CloseHandle(file);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    fwprintf(stderr, L"usage: upload_bench <archive> <service address> <runs> [raw piece]\n");
    return 2;
  }
  const std::wstring archive = argv[1];
  const std::wstring url = argv[2];
  const int runs = _wtoi(argv[3]);
  const DWORD rawPiece = argc == 5 ? static_cast<DWORD>(_wtoi(argv[4])) : 0;
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExW(archive.c_str(), GetFileExInfoStandard, &info)) {
    fwprintf(stderr, L"no archive at %ls\n", archive.c_str());
    return 2;
  }
  const double bytes =
      static_cast<double>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                          info.nFileSizeLow);
  // the process's own figure (the bench script adds the Linux process's peak resident set)
  printf("before peak_working_set_mib=%.1f\n", peakWorkingSetMiB());
  fflush(stdout);
  for (int run = 1; run <= runs; ++run) {
    std::wstring editorUrl, errorText;
    double start = seconds();
#if defined(VIMO_BENCH_CONTROL) && __has_include("module_pin.h")
    // as the export command runs it: under a delivery control (progress counted, cancel looked at)
    DeliveryControl control;
    bool ok = rawPiece != 0;
    if (rawPiece) {
      ok = rawUpload(archive, url, rawPiece);
    } else {
      UploadOutcome outcome = postArchiveFile(archive, url, L"", L"bench", kUploadTimeouts, &control);
      ok = outcome.delivered;
      errorText = outcome.errorText;
    }
#elif defined(VIMO_BENCH_CONTROL)
    DeliveryControl control;
    DeliveryControlScope scope(control);
    bool ok = rawPiece ? rawUpload(archive, url, rawPiece)
                       : postArchive(archive, url, L"", L"bench", editorUrl, errorText);
#else
    bool ok = rawPiece ? rawUpload(archive, url, rawPiece)
                       : postArchive(archive, url, L"", L"bench", editorUrl, errorText);
#endif
    double elapsed = seconds() - start;
    if (!ok) {
      fwprintf(stderr, L"upload failed: %ls\n", errorText.c_str());
      return 1;
    }
    printf("run=%d seconds=%.3f mib_per_s=%.1f peak_working_set_mib=%.1f\n", run, elapsed,
           bytes / elapsed / (1024.0 * 1024.0), peakWorkingSetMiB());
    fflush(stdout);
  }
  return 0;
}
