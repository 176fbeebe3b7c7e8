// Helpers of the delivery tests: files and folders beside the test program, the stand-ins'
// records and knobs, the plug-in's log, and the loopback HTTP service.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

std::string readBytes(const std::wstring& path);
void writeBytes(const std::wstring& path, const std::string& bytes);
bool fileExists(const std::wstring& path);
// A file of size bytes that occupies (almost) no disk: holes read back as zeros.
bool makeSparseFile(const std::wstring& path, unsigned long long size);
unsigned long long fileSize(const std::wstring& path);

// The folder of the running test program, without a trailing separator.
std::wstring exeFolder();
// A fresh, empty folder under the test program's folder (removed with its contents first).
std::wstring freshFolder(const std::wstring& name);
void removeTree(const std::wstring& path);
// "/a/b" -> "Z:\a\b": a Linux path as Wine shows it.
std::wstring unixToWinePath(const std::string& unixPath);
std::string utf8(const std::wstring& text);

// The entries of a ZIP archive, from its central directory, in archive order: the name's bytes
// as stored and the general-purpose flags (bit 11: the name is UTF-8).
struct ZipEntry {
  std::string name;
  unsigned flags = 0;
};
std::vector<ZipEntry> zipEntries(const std::wstring& archivePath);
// Their names alone.
std::vector<std::string> zipEntryNames(const std::wstring& archivePath);

// The private temporary folder that GetTempPathW names for this test program.
std::wstring tempFolder();
// Names of the "vimo_upload_*.zip" files in the temporary folder.
std::vector<std::wstring> leftoverArchives();

// Sets an environment variable for this process and its children; restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_ = false;
};

// What a delivery test program does before any test: its own folder serves as the plug-in
// folder, the temporary folder is private to it, and the stand-ins of tar.exe and PowerShell sit
// where the plug-in looks for Windows' own programs. False names the file that could not be placed.
bool prepareDeliveryProgram(std::wstring& failed);

// One start of a program stand-in, as it recorded itself.
struct Invocation {
  std::string program;  // UTF-8 full path of the executable that ran
  std::string command;  // its command line, exactly as received
  std::string folder;   // its working folder
};
// The stand-ins record into this file while it lives (VIMO_STANDIN_RECORD).
class StandinRecord {
 public:
  StandinRecord();
  ~StandinRecord();
  std::vector<Invocation> read() const;
  // Waits up to timeoutMs for at least count invocations (for children nobody waits for).
  std::vector<Invocation> waitFor(size_t count, DWORD timeoutMs) const;

 private:
  std::wstring path_;
  ScopedEnv env_;
};

// The browser recorder's record, beside the recorder: the launcher does not hand a test's
// environment on, so every program of the prefix records there.
std::wstring browserRecordPath();
// Waits up to 10 s for that line (ending in "\n") to stand in the record.
bool waitForRecordedLine(const std::wstring& record, const std::string& line);

// The plug-in's log beside the test program: message texts without their time stamps.
std::vector<std::string> logMessages();
void clearLog();

// A loopback port on which nothing listens (bound and released again).
int unusedPort();

// The loopback service started by the CTest fixture (VIMO_HTTP_STATE names its folder).
struct RecordedRequest {
  std::string head;  // request line and headers, exactly as received
  std::string body;
  std::string zip;   // "valid\n" + entry names, or "invalid: ..."; empty when not a ZIP
  std::string intake;  // "taken\n" + the development service's unpacked paths, or "refused: ..."
  std::string requestLine() const;
  // The header lines without their CR LF, sorted: the head exactly, but for the order that
  // WinHTTP picks (it differs between WinHTTP versions).
  std::vector<std::string> headerLines() const;
  // The value of the first header of that name (case-insensitive); empty when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};
// The header lines of an upload and of a push to host ("127.0.0.1:<port>"), sorted as
// headerLines() gives them: the one request each delivery makes, over http and over https.
// An upload carries Authorization only with a key.
std::vector<std::string> uploadHeaderLines(const std::string& host, size_t bodySize,
                                           const std::string& key);
std::vector<std::string> pushHeaderLines(const std::string& host, size_t bodySize);
class LoopbackService {
 public:
  // False (with the reason) when the fixture has not started the service.
  bool connect(std::string& reason);
  int port() const { return port_; }
  std::wstring url(const std::wstring& path = L"") const;
  // Writes answer.json, read by the service for every request.
  void answer(const std::string& json);
  void clear();
  std::vector<RecordedRequest> requests() const;

 private:
  std::wstring state_;
  int port_ = 0;
};
