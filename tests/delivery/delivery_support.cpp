#include "account_files.h"
#include "delivery_support.h"

#include <winioctl.h>
#include <winsock2.h>

#include <algorithm>
#include <cctype>

#include "module_handle.h"
#include "standin_install.h"
#include "text_encoding.h"
#include "win_handles.h"

// A file that cannot be opened gives the same empty string as an empty file. The wide sharing
// flags let a test read a record or log while another process still holds it open for writing.
std::string readBytes(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return std::string();
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

// Replaces the whole content; empty bytes leave an empty file. Sharing is 0, so the open fails
// while another handle to the file exists, and the call then changes nothing.
void writeBytes(const std::wstring& path, const std::string& bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file.valid()) {
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

// True for a folder as well as for a file.
bool fileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeSparseFile(const std::wstring& path, unsigned long long size) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD ignored = 0;
  // Wine's files on Linux are sparse anyway; on Windows this keeps the holes unallocated
  DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // Moving the pointer past the end writes nothing; SetEndOfFile then makes that position the
  // length. The order matters, because SetEndOfFile cuts or extends at the current pointer.
  return SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

unsigned long long fileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) return 0;
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
  // and low 5 give 4294967301.
  return (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::wstring exeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path);
  return text.substr(0, text.find_last_of(L"\\/"));
}

void removeTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // DeleteFileW refuses a read-only file, so the attribute is cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW((path + L"\\*").c_str(), &found));
  if (search.valid()) {
    do {
      std::wstring name = found.cFileName;
      // Following "." or ".." would recurse into this same folder or climb out into its parent.
      if (name != L"." && name != L"..") removeTree(path + L"\\" + name);
    } while (FindNextFileW(search.get(), &found));
  }
  // RemoveDirectoryW takes only an empty folder, so the contents go first.
  RemoveDirectoryW(path.c_str());
}

std::wstring freshFolder(const std::wstring& name) {
  std::wstring path = exeFolder() + L"\\" + name;
  removeTree(path);
  CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

std::wstring unixToWinePath(const std::string& unixPath) {
  std::wstring path = L"Z:";
  // Each byte becomes one wide character; going through unsigned char keeps bytes from 0x80 up
  // from being sign-extended.
  for (char c : unixPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return path;
}

std::string utf8(const std::wstring& text) { return toUtf8(text); }

std::vector<ZipEntry> zipEntries(const std::wstring& archivePath) {
  std::vector<ZipEntry> entries;
  const std::string zip = readBytes(archivePath);
  // Reads a little-endian number by starting at its last byte: 34 12 gives 0x12, then 0x1234. It
  // checks no bounds, so callers make sure first that the field lies inside the archive.
  auto number = [&](size_t at, int bytes) {
    unsigned long value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
      value = (value << 8) | static_cast<unsigned char>(zip[at + i]);
    }
    return value;
  };
  // the end record: signature 06054b50, the directory's offset at +16
  size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  // 22 bytes is the end record's fixed part, so the read at +16 stays inside. A missing or cut
  // archive yields no entries.
  if (end == std::string::npos || end + 22 > zip.size()) return entries;
  size_t at = number(end + 16, 4);
  // The walk ends at the first position without a directory signature, not after a stored count.
  // The size test comes first because compare throws when at lies past the end.
  while (at + 46 <= zip.size() && zip.compare(at, 4, std::string("PK\x01\x02", 4)) == 0) {
    size_t nameLength = number(at + 28, 2);
    size_t extra = number(at + 30, 2) + number(at + 32, 2);
    entries.push_back({zip.substr(at + 46, nameLength), static_cast<unsigned>(number(at + 8, 2))});
    // A record is 46 fixed bytes, then name, extra field and comment. A 5-byte name with neither
    // of the others moves on by 51.
    at += 46 + nameLength + extra;
  }
  return entries;
}

std::vector<std::string> zipEntryNames(const std::wstring& archivePath) {
  std::vector<std::string> names;
  for (const ZipEntry& entry : zipEntries(archivePath)) names.push_back(entry.name);
  return names;
}

std::wstring tempFolder() {
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, path);
  return path;
}

std::vector<std::wstring> leftoverArchives() {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW((tempFolder() + L"vimo_upload_*.zip").c_str(), &found));
  if (!search.valid()) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileW(search.get(), &found));
  return names;
}

ScopedEnv::ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
  wchar_t old[32768];
  DWORD n = GetEnvironmentVariableW(name, old, 32768);
  // A result of 0 means unset or empty, and 32768 or more means the value did not fit. In these
  // cases the destructor removes the variable, since a null value deletes it.
  had_ = n > 0 && n < 32768;
  if (had_) old_.assign(old, n);
  SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

bool prepareDeliveryProgram(std::wstring& failed) {
  setPluginModule(GetModuleHandleW(nullptr));
  // other test programs of the same prefix must not see or leave our archives
  std::wstring temp = freshFolder(L"temp") + L"\\";
  // GetTempPathW looks at TMP before TEMP, so both are set to the same folder.
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  return standins::installSystemStandins(failed);
}

namespace {
// The number rises with each record, so a child left over from an earlier test still writes to the
// path it inherited, not into the current record.
std::wstring nextRecordPath() {
  static int counter = 0;
  return exeFolder() + L"\\standin-record-" + std::to_wstring(++counter) + L".txt";
}
}  // namespace

// path_ must stay declared before env_: members are initialised in declaration order, and env_
// copies the finished path. The file is deleted here in case an earlier run left one.
StandinRecord::StandinRecord()
    : path_(nextRecordPath()), env_(L"VIMO_STANDIN_RECORD", path_) {
  DeleteFileW(path_.c_str());
}

StandinRecord::~StandinRecord() { DeleteFileW(path_.c_str()); }

std::vector<Invocation> StandinRecord::read() const {
  std::vector<Invocation> all;
  std::string text = readBytes(path_);
  size_t at = 0;
  Invocation current;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) {
      // An empty line closes an invocation. A block still lacking it is left out, so waitFor does
      // not count a half-written start.
      all.push_back(current);
      current = Invocation();
    } else if (line.rfind("program=", 0) == 0) {
      current.program = line.substr(8);
    } else if (line.rfind("command=", 0) == 0) {
      current.command = line.substr(8);
    } else if (line.rfind("folder=", 0) == 0) {
      current.folder = line.substr(7);
    }
  }
  return all;
}

std::vector<Invocation> StandinRecord::waitFor(size_t count, DWORD timeoutMs) const {
  DWORD start = GetTickCount();
  std::vector<Invocation> seen = read();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms. On timeout the caller gets whatever was seen, perhaps fewer than count.
  while (seen.size() < count && GetTickCount() - start < timeoutMs) {
    Sleep(50);
    seen = read();
  }
  return seen;
}

std::wstring browserRecordPath() {
  const std::string recorder = VIMO_BROWSER_RECORDER;
  return unixToWinePath(recorder.substr(0, recorder.rfind('/')) + "/browser.record.txt");
}

bool waitForRecordedLine(const std::wstring& record, const std::string& line) {
  // The search covers the whole record, so a line already there before the call matches too. The
  // line's closing "\n" keeps a partly written one from matching.
  for (int i = 0; i < 100; ++i) {
    Sleep(100);
    if (readBytes(record).find(line) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> logMessages() {
  std::vector<std::string> messages;
  std::string text = accountLogBytes();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // "[hh:mm:ss.mmm] " is 15 characters
    messages.push_back(line.size() >= 15 ? line.substr(15) : line);
    // Skips the CR LF. After a last line without one, this passes the end and stops the loop.
    at = end + 2;
  }
  return messages;
}

void clearLog() { DeleteFileW(accountLogPath().c_str()); }

int unusedPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose, and getsockname then tells which it took. If bind fails, the
  // result is 0.
  address.sin_port = 0;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    int length = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  closesocket(s);
  WSACleanup();
  return port;
}

std::string RecordedRequest::requestLine() const { return head.substr(0, head.find("\r\n")); }

std::vector<std::string> RecordedRequest::headerLines() const {
  std::vector<std::string> lines;
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    size_t end = head.find("\r\n", at + 2);
    // at stands on the CR LF before a header, so another CR LF right at at + 2 is the empty line
    // that ends the head.
    if (end == std::string::npos || end == at + 2) break;
    lines.push_back(head.substr(at + 2, end - at - 2));
    at = end;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

namespace {
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}
}  // namespace

// The leading CR LF and the colon pin the whole name: "Type" does not match "Content-Type:".
bool RecordedRequest::hasHeader(const std::string& name) const {
  return lower(head).find("\r\n" + lower(name) + ":") != std::string::npos;
}

std::string RecordedRequest::header(const std::string& name) const {
  size_t at = lower(head).find("\r\n" + lower(name) + ":");
  if (at == std::string::npos) return std::string();
  // Lowering keeps the length, so the offset also holds in head. For "Host" it moves 2 + 4 + 1 = 7
  // characters, past CR LF, name and colon.
  at += 2 + name.size() + 1;
  while (at < head.size() && head[at] == ' ') ++at;
  return head.substr(at, head.find("\r\n", at) - at);
}

std::vector<std::string> uploadHeaderLines(const std::string& host, size_t bodySize,
                                           const std::string& key) {
  std::vector<std::string> lines = {
      "Connection: Keep-Alive", "Content-Length: " + std::to_string(bodySize),
      "Content-Type: application/zip", "Host: " + host, "User-Agent: VIMO-PRO100-Plugin/2.0"};
  if (!key.empty()) lines.push_back("Authorization: Bearer " + key);
  // Sorting comes after the optional line, since Authorization is appended last but belongs first.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> pushHeaderLines(const std::string& host, size_t bodySize) {
  // Differs from an upload in content type and agent version, and has no Authorization line.
  std::vector<std::string> lines = {
      "Connection: Keep-Alive", "Content-Length: " + std::to_string(bodySize),
      "Content-Type: application/json; charset=utf-8", "Host: " + host,
      "User-Agent: VIMO-PRO100-Plugin/1.0"};
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool LoopbackService::connect(std::string& reason) {
  wchar_t state[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"VIMO_HTTP_STATE", state, MAX_PATH);
  // For a value too long for the buffer the call returns the size needed, so that case is refused
  // like an unset variable.
  if (n == 0 || n >= MAX_PATH) {
    reason = "VIMO_HTTP_STATE is not set: run through ctest, or start "
             "tests/standins/http_service_ctl.sh start <folder> and set it to that folder";
    return false;
  }
  state_ = unixToWinePath(utf8(std::wstring(state, n)));
  std::string port = readBytes(state_ + L"\\port");
  // A missing, empty or non-numeric port file all become 0 here and fail the next check.
  port_ = atoi(port.c_str());
  if (port_ <= 0) {
    reason = "the loopback service has not written its port file in " + utf8(state_);
    return false;
  }
  return true;
}

std::wstring LoopbackService::url(const std::wstring& path) const {
  return L"http://127.0.0.1:" + std::to_wstring(port_) + path;
}

void LoopbackService::answer(const std::string& json) {
  writeBytes(state_ + L"\\answer.json", json);
}

// Also drops the prepared answer, so answer() has to be called after clear(), not before.
void LoopbackService::clear() {
  removeTree(state_ + L"\\requests");
  CreateDirectoryW((state_ + L"\\requests").c_str(), nullptr);
  DeleteFileW((state_ + L"\\answer.json").c_str());
}

std::vector<RecordedRequest> LoopbackService::requests() const {
  std::vector<RecordedRequest> all;
  // NNNN.json is written last, so a request with it is complete
  for (int number = 1;; ++number) {
    wchar_t base[16];
    swprintf(base, 16, L"%04d", number);
    std::wstring prefix = state_ + L"\\requests\\" + base;
    // Numbering starts at 0001 and the first gap ends the list. A part file that is absent reads
    // as an empty string.
    if (!fileExists(prefix + L".json")) break;
    all.push_back({readBytes(prefix + L".head"), readBytes(prefix + L".body"),
                   readBytes(prefix + L".zip.txt"), readBytes(prefix + L".intake.txt")});
  }
  return all;
}
