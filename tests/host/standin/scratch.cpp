/*
 * Gives test programs their file system and process helpers on top of the Win32 API. A
 * ScratchFolder makes a uniquely named folder when constructed and hands it to removeTree when
 * destroyed, so its life bounds that of everything written below it. The file helpers report
 * failure through their return values (false, -1 or an empty string) and throw nothing of their
 * own. runProgram joins a child process to a pipe and reads it on a second thread while the
 * caller's thread watches the time limit.
 */
#include "scratch.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "win_handles.h"

namespace standin {

ScratchFolder::ScratchFolder(const std::wstring& prefix) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring base(temp);
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  for (unsigned n = 0;; ++n) {
    // Process id, tick count and n together make the name, for example "vimo-test-812-50000-0",
    // then n = 1 if that folder exists. CreateDirectoryW itself is the test for a free name, so
    // two processes cannot both take the same one.
    std::wstring candidate = base + L"\\" + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(n);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    // Only a name collision is worth another round. Any other error, or too many collisions,
    // leaves path_ empty, which callers can see through path().
    if (GetLastError() != ERROR_ALREADY_EXISTS || n > 1000) return;
  }
}

ScratchFolder::~ScratchFolder() {
  // An empty path_ must not reach removeTree: its search pattern would become "\*", the root of
  // the current drive.
  if (!path_.empty()) removeTree(path_);
}

bool removeTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  {
    // The search has a block of its own so that its handle is closed before RemoveDirectoryW
    // below; an open search can keep the folder from going.
    UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (search.valid()) {
      do {
        std::wstring name = entry.cFileName;
        // Following "." would recurse into the same folder without end, and ".." would climb out
        // of the tree. In a do-while, continue still runs FindNextFileW, so the loop moves on.
        if (name == L"." || name == L"..") continue;
        std::wstring path = folder + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(path);
        } else {
          // DeleteFileW refuses a read-only file, so the attributes are reset first.
          SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(search.get(), &entry));
    }
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(folder.c_str());
  // The result is read from the disk, not from the single calls: a folder that was never there
  // counts as removed, and one undeletable file deep inside shows up here because its parents
  // stay.
  return !folderExists(folder);
}

bool fileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would pass for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string readFileBytes(const std::wstring& path) {
  // Sharing read, write and delete lets a file be read while another program still has it open,
  // such as a log being written.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return {};
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

bool writeFileBytes(const std::wstring& path, const std::string& bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  // A short write counts as failure, even when WriteFile itself reports success.
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

long long fileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::wstring listFiles(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (search.valid()) {
    do {
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileW(search.get(), &entry));
  }
  // The order of a directory search depends on the file system; sorting gives tests a fixed string
  // to compare, such as "a.mtl a.obj".
  std::sort(names.begin(), names.end());
  std::wstring joined;
  for (const std::wstring& name : names) joined += (joined.empty() ? L"" : L" ") + name;
  return joined;
}

std::wstring programFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path);
  return text.substr(0, text.find_last_of(L"\\/"));
}

std::wstring environmentValue(const wchar_t* name) {
  wchar_t buffer[4096] = {};
  DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  // When the value fits, n is its length without the terminator; when it does not, n is the size
  // needed. So n >= 4096 means the buffer was too small, and the value is treated as unset.
  return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

ProcessResult runProgram(const std::wstring& commandLine, DWORD timeoutMs,
                         const std::wstring& workingFolder) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readRaw = nullptr, writeRaw = nullptr;
  if (!CreatePipe(&readRaw, &writeRaw, &inherit, 0)) return result;
  UniqueHandle readEnd(readRaw), writeEnd(writeRaw);
  // The pipe was made with both ends inheritable. The child needs only the write end, so the read
  // end is taken out of inheritance before the process starts.
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into its command line buffer, so it gets a copy that can be changed.
  std::wstring line = commandLine;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &info)) {
    return result;
  }
  result.started = true;
  UniqueHandle process(info.hProcess), thread(info.hThread);
  writeEnd.reset();  // only the child writes now, so the read ends when it does

  // The pipe is drained while the child runs. If it were read only afterwards, a child with much
  // output would fill the pipe, block on its write and run into the time limit.
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      result.output.append(buffer, got);
    }
  });
  result.finished = WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
  if (!result.finished) TerminateProcess(process.get(), 255);
  // Termination is asynchronous. Without this wait the exit code could still read as STILL_ACTIVE
  // instead of the 255 set above.
  WaitForSingleObject(process.get(), 5000);
  GetExitCodeProcess(process.get(), &result.exitCode);
  // The thread appends to result.output through a reference, so it must have ended before result
  // is returned.
  reader.join();
  return result;
}

}  // namespace standin
