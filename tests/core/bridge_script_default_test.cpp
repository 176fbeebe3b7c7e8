// The bridge script runs with -ExecutionPolicy Bypass as whoever exports, so its built-in
// place must be one that only administrators can fill.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "vimo_build_config.h"

namespace {

TEST(BridgeScriptDefault, liesUnderProgramFiles) {
  wchar_t programFiles[MAX_PATH] = {};
  ASSERT_GE(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT,
                             programFiles), 0);
  const std::wstring script = VIMO_DEFAULT_BRIDGE_SCRIPT;
  const std::wstring folder = std::wstring(programFiles) + L"\\";
  EXPECT_EQ(CompareStringOrdinal(script.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                 -1, TRUE), CSTR_EQUAL)
      << "not under " << std::string(folder.begin(), folder.end());
  const std::wstring name = L"\\vimo-export.ps1";
  ASSERT_GT(script.size(), name.size());
  EXPECT_EQ(script.substr(script.size() - name.size()), name);
}

}  // namespace
