/*
 * Puts the export tests into a known starting state and lets them read back what a run left:
 * settings, log messages and the loopback service's records. The service is driven through files
 * in one state folder: the answer is written there, and the port and request records are read from
 * it. A successful connect has to come first, because it fills state_ and port_, on which the
 * other LoopbackService methods build.
 */
#include "export_support.h"

#include <winsock2.h>

#include <algorithm>
#include <vector>

#include "account_files.h"
#include "scratch.h"
#include "settings.h"
#include "text_encoding.h"
#include "win_handles.h"

void resetPluginFiles() {
  DeleteFileW(machineSettingsPath().c_str());
  removeAccountFiles();
}

void writeSetting(const wchar_t* section, const wchar_t* key, const std::wstring& value) {
  // The comparison ignores case, so "Service" goes to the account's file too.
  if (lstrcmpiW(section, L"service") == 0) {
    writeServiceSetting(key, value);  // the key in its stored form
    return;
  }
  WritePrivateProfileStringW(section, key, value.c_str(), machineSettingsPath().c_str());
}

std::vector<std::wstring> logMessages() {
  std::wstring text = fromUtf8(accountLogBytes());
  std::vector<std::wstring> messages;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(L"\r\n", at);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(at, end - at);
    size_t stamp = line.find(L"] ");
    // Cuts after the first "] " only, so a later one stays in the message; a line without a stamp
    // is kept whole.
    messages.push_back(stamp == std::wstring::npos ? line : line.substr(stamp + 2));
    // Steps over the CRLF. An unterminated last line sets at to size + 2, which ends the loop, and
    // a final CRLF adds no empty message.
    at = end + 2;
  }
  return messages;
}

bool LoopbackService::connect(std::string& reason) {
  std::wstring state = standin::environmentValue(L"VIMO_HTTP_STATE");
  if (state.empty()) {
    reason = "VIMO_HTTP_STATE is not set: run through ctest";
    return false;
  }
  // a Linux path from CTest: Wine shows it under Z:
  if (state[0] == L'/') {
    std::replace(state.begin(), state.end(), L'/', L'\\');
    state = L"Z:" + state;
  }
  state_ = state;
  port_ = atoi(standin::readFileBytes(state_ + L"\\port").c_str());
  // atoi gives 0 for empty or non-numeric text, so such a port file counts as a service that is
  // not ready.
  if (port_ <= 0) {
    reason = "the loopback service has not written its port in " + toUtf8(state_);
    return false;
  }
  return true;
}

std::wstring LoopbackService::url(const std::wstring& host) const {
  return L"http://" + host + L":" + std::to_wstring(port_);
}

void LoopbackService::answer(const std::string& json) {
  standin::writeFileBytes(state_ + L"\\answer.json", json);
}

void LoopbackService::clear() {
  DeleteFileW((state_ + L"\\answer.json").c_str());
  // requests() counts from 0001, so records left by an earlier test would be taken for this one's.
  standin::removeTree(state_ + L"\\requests");
  CreateDirectoryW((state_ + L"\\requests").c_str(), nullptr);
}

std::vector<ServiceRequest> LoopbackService::requests() const {
  std::vector<ServiceRequest> found;
  // Reads 0001, 0002 and so on until a .json is absent; a gap in the numbers hides everything
  // after it.
  for (int n = 1;; ++n) {
    wchar_t name[16];
    swprintf(name, 16, L"%04d", n);
    std::wstring base = state_ + L"\\requests\\" + name;
    if (!standin::fileExists(base + L".json")) break;
    found.push_back({standin::readFileBytes(base + L".json"), standin::readFileBytes(base + L".body"),
                     standin::readFileBytes(base + L".zip.txt")});
  }
  return found;
}

bool prepareClick(LoopbackService& service, const std::wstring& outputRoot, std::string& reason) {
  // Before connect, state_ is empty and clear would aim at \requests in the root of the current
  // drive.
  if (!service.connect(reason)) return false;
  service.clear();
  resetPluginFiles();
  writeSetting(L"export", L"output_root", outputRoot);
  writeSetting(L"service", L"bridge_script", L"");
  return true;
}

int unusedPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  // Port 0 lets the system choose a free one, which getsockname reads back; a failed bind returns
  // 0.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    int size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  closesocket(s);
  return port;
}

bool writeIncompressible(const std::wstring& path, unsigned long long size) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  std::vector<unsigned long long> piece((1 << 20) / sizeof(unsigned long long));
  // Xorshift never leaves zero, so the seed must be nonzero; being fixed, it gives the same bytes
  // every run.
  unsigned long long state = 0x9E3779B97F4A7C15ULL;
  for (unsigned long long left = size; left > 0;) {
    for (unsigned long long& word : piece) {  // xorshift64
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    // The last piece is cut to fit: 200000000 bytes make 190 full pieces of 1048576 and one of
    // 770560.
    const DWORD bytes = static_cast<DWORD>(std::min<unsigned long long>(left, piece.size() * 8));
    DWORD written = 0;
    if (!WriteFile(file.get(), piece.data(), bytes, &written, nullptr) || written != bytes) {
      return false;
    }
    left -= bytes;
  }
  return true;
}
