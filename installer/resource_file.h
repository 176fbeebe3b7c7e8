// Writes one RT_RCDATA resource of the installer's own executable into a file, byte for byte.
#pragma once
#include <string>

// True when the whole resource reached the file. An existing file is replaced; a file that
// was opened but not fully written stays in place.
bool writeResourceToFile(int resourceId, const std::wstring& path);
