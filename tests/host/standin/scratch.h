// Small helpers for test programs: a scratch folder that removes itself, file reads, and
// running a Windows program with its output captured.
#pragma once
#include <windows.h>

#include <string>

namespace standin {

// A new, empty folder under the user's temporary folder; removed with its contents at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::wstring& prefix = L"vimo-test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// Deletes a folder and everything in it; true when it is gone.
bool removeTree(const std::wstring& folder);
bool fileExists(const std::wstring& path);
bool folderExists(const std::wstring& path);
// The whole file as bytes; empty when it cannot be read.
std::string readFileBytes(const std::wstring& path);
bool writeFileBytes(const std::wstring& path, const std::string& bytes);
long long fileSize(const std::wstring& path);
// Names of the plain files directly in the folder.
std::wstring listFiles(const std::wstring& folder);
// The folder of this program.
std::wstring programFolder();
// An environment variable, empty when unset.
std::wstring environmentValue(const wchar_t* name);

struct ProcessResult {
  bool started = false;
  bool finished = false;   // ended within the time limit (otherwise it was ended by force)
  DWORD exitCode = 0;
  std::string output;      // standard output and standard error together
};

// Runs a command line with a working folder, captures its output, waits up to timeoutMs.
ProcessResult runProgram(const std::wstring& commandLine, DWORD timeoutMs,
                         const std::wstring& workingFolder = L"");

}  // namespace standin
