// Paths and file contents for the installer's tests: the build's dist folder, a scratch folder
// per test beside the test program, the user's Documents folder of the Wine prefix.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

// A file in the build's dist folder (where vimo.plg, vimo-opt.exe and vimo-setup.exe land), or in
// the copy of it that the account's staging area holds when the test runs as that account.
std::wstring distFile(const std::wstring& name);
// The staging area of a test run as the unprivileged account (VIMO_ACCOUNT_AREA, set by
// tests/harness/wine-unprivileged.sh); empty when the test runs as the prefix's own user.
std::wstring accountArea();
// A fresh, empty folder for one test: <test program folder>\scratch\<name>.
std::wstring freshScratchFolder(const std::wstring& name);
// CSIDL_PERSONAL of the prefix; the harness points it into the build tree.
std::wstring documentsFolder();

std::optional<std::string> readBytes(const std::wstring& path);
// Replaces the file with these bytes.
void writeBytes(const std::wstring& path, const std::string& bytes);
bool pathExists(const std::wstring& path);
// The names of a folder's entries; none when it cannot be read.
std::set<std::wstring> namesIn(const std::wstring& folder);
// A short verdict rather than a dump of two large files.
testing::AssertionResult sameFileBytes(const std::wstring& actual, const std::wstring& expected);
