// Where the host is installed: the fixed list of folders the installer looks in at start, and
// the normalisation of a folder typed by the user. No windowing here.
#pragma once
#include <functional>
#include <string>
#include <vector>

// Answers whether a path names an existing file that is not a directory.
using FileTest = std::function<bool(const std::wstring& path)>;

// The candidate host folders, in the order they are tried.
const std::vector<std::wstring>& hostFolderCandidates();

// The first candidate whose "\PRO100.exe" passes the file test, exactly as listed; empty when
// none does. Turns the system's critical-error boxes off for the process before the first test.
std::wstring detectHostFolder(const FileTest& isFile);
// The same against the real file system.
std::wstring detectHostFolder();

// Removes every backslash and slash at the end; the result may be empty.
std::wstring trimTrailingSeparators(std::wstring text);
