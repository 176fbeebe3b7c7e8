/*
 * Gets hold of the resource's bytes first and opens the target only then, so a missing or empty
 * resource leaves an existing file untouched.
 */
#include "resource_file.h"

#include <windows.h>

#include "win_handles.h"

bool writeResourceToFile(int resourceId, const std::wstring& path) {
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(resourceId), RT_RCDATA);
  if (!resource) return false;
  HGLOBAL loaded = LoadResource(nullptr, resource);
  if (!loaded) return false;
  DWORD size = SizeofResource(nullptr, resource);
  const void* data = LockResource(loaded);
  if (!data || size == 0) return false;

  // CREATE_ALWAYS truncates: from here the old content is gone even if the write fails
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file.get(), data, size, &written, nullptr);
  return ok && written == size;
}
