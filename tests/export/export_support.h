// What the export command's tests share: the plug-in's settings and log beside this program,
// the loopback service started by the CTest fixture, the browser recorder's record.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// vimo.ini and vimo.log beside this program removed.
void resetPluginFiles();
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

// A loopback port on which nothing listens.
int unusedPort();

// Lines the browser recorder wrote that contain the marker, waiting up to timeoutMs for one.
std::vector<std::string> browserLinesWith(const std::string& marker, DWORD timeoutMs);
// A text unique to this moment, for addresses the browser is to open.
std::string uniqueMarker();
