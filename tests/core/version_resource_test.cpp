// The version block of the built vimo.plg and vimo-opt.exe as Windows' version functions read it:
// one version number from the build settings in both, and the product's name.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "test_files.h"
#include "vimo_version.h"

namespace {

// One built file and the type, library or program, that its version block must state.
struct BuiltFile {
  const char* name;
  const char* unixPath;
  DWORD fileType;
};
void PrintTo(const BuiltFile& f, std::ostream* os) { *os << f.name; }

class VersionBlock : public ::testing::TestWithParam<BuiltFile> {
 protected:
  // Reads the whole version block into memory once. GetFileVersionInfoSizeW returns 0 when there
  // is none, and the ASSERT then keeps the test body from running on an empty buffer.
  void SetUp() override {
    const std::wstring path = unixToWinePath(GetParam().unixPath);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version block, error " << GetLastError();
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
  }

  // Looks up one string in a single language table of the block. VerQueryValueW returns a pointer
  // into block_, which the returned wstring copies. An absent entry gives "<missing>", so a
  // comparison fails with a readable message.
  std::wstring text(const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    std::wstring key = std::wstring(L"\\StringFileInfo\\041904B0\\") + name;
    if (!VerQueryValueW(block_.data(), key.c_str(), &value, &length) || !value) return L"<missing>";
    return static_cast<const wchar_t*>(value);
  }

  std::vector<BYTE> block_;
};

TEST_P(VersionBlock, carriesTheBuildVersionAndTheProductName) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The path "\" selects the fixed part of the block. The pointer leads into block_ and must not
  // be freed.
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_NE(fixed, nullptr);
  const WORD numbers[] = {VIMO_VERSION_NUMBERS};
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(numbers[1], numbers[0]));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(numbers[3], numbers[2]));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, GetParam().fileType);

  EXPECT_EQ(text(L"FileVersion"), VIMO_VERSION_WIDE);
  EXPECT_EQ(text(L"ProductVersion"), VIMO_VERSION_WIDE);
  EXPECT_EQ(text(L"ProductName"), L"VIMO для PRO100 7");
  const std::wstring description = text(L"FileDescription");
  EXPECT_NE(description, L"<missing>");
  EXPECT_NE(description.find(L"VIMO"), std::wstring::npos);
}

// Both files are compared with the same version macros, so they cannot carry different numbers and
// still pass.
INSTANTIATE_TEST_SUITE_P(Built, VersionBlock,
                         ::testing::Values(BuiltFile{"plugin", VIMO_PLG_UNIX_PATH, VFT_DLL},
                                           BuiltFile{"optimizer", VIMO_OPT_UNIX_PATH, VFT_APP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
