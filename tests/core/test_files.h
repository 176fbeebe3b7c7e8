// File helpers for the core tests: whole-file reads and writes, and folders beside the test exe.
#pragma once
#include <string>

std::string readBytes(const std::wstring& path);
void writeBytes(const std::wstring& path, const std::string& bytes);
// A settings file in the form the installer writes: FF FE, then UTF-16LE text.
void writeUtf16File(const std::wstring& path, const std::wstring& text);
std::wstring readUtf16File(const std::wstring& path);
bool fileExists(const std::wstring& path);
// The folder of the running test program, without a trailing separator.
std::wstring exeFolder();
// A fresh, empty folder under the test program's folder.
std::wstring freshFolder(const std::wstring& name);
// "/a/b" -> "Z:\a\b": a Linux path as Wine shows it.
std::wstring unixToWinePath(const std::string& unixPath);
