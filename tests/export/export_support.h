// What the export command's tests share: the plug-in's settings and log beside this program,
// the loopback service started by the CTest fixture, the browser recorder's record.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "click_support.h"

// The machine's vimo.ini beside this program and the account's vimo.ini and vimo.log removed.
void resetPluginFiles();
// service keys go into the account's file as the settings dialog writes them, the others into
// the machine's file as the installer does.
void writeSetting(const wchar_t* section, const wchar_t* key, const std::wstring& value);
// The log's messages, without their time stamps.
std::vector<std::wstring> logMessages();

struct ServiceRequest {
  std::string json;  // the service's record of the request (method, path, query, headers...)
  std::string body;
  std::string zip;   // "valid\n" + entry names, or "invalid: ..."; empty when not a ZIP
};

class LoopbackService {
 public:
  // False with the reason when the fixture has not started the service.
  bool connect(std::string& reason);
  int port() const { return port_; }
  // http://127.0.0.1:<port>
  std::wstring url(const std::wstring& host = L"127.0.0.1") const;
  void answer(const std::string& json);
  void clear();
  std::vector<ServiceRequest> requests() const;

 private:
  std::wstring state_;
  int port_ = 0;
};

// Where a click in the stand-in host of this process starts from: the service's records and
// answer cleared, no log, and vimo.ini holding only the export root and no bridge script.
// False (with the reason) when the fixture has not started the service.
bool prepareClick(LoopbackService& service, const std::wstring& outputRoot, std::string& reason);

// A loopback port on which nothing listens.
int unusedPort();

// A file of that many pseudo-random bytes, written without holding it in memory: tar.exe's
// deflate cannot shrink it, so the archive is as large as the file.
bool writeIncompressible(const std::wstring& path, unsigned long long size);
