// The two file-system questions the installer asks, answered by GetFileAttributesW.
#pragma once
#include <string>

// An existing file that is not a directory.
bool isExistingFile(const std::wstring& path);
// An existing directory.
bool isExistingFolder(const std::wstring& path);
