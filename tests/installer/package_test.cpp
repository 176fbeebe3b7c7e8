// What dist/vimo-setup.exe carries: exactly the current dist/vimo.plg and dist/vimo-opt.exe as
// RCDATA 101 and 102, and its manifest as 1, all US English, and nothing else.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <set>

#include "test_paths.h"

namespace {

constexpr WORD kUsEnglish = 1033;

class SetupResources : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(distFile(L"vimo-setup.exe").c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << "dist\\vimo-setup.exe cannot be opened";
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // A missing resource gives an empty string, the same as an empty one, so callers check the size
  // or emptiness. The bytes are copied because LockResource points into the mapped module, which
  // TearDown unloads.
  std::string resourceBytes(WORD type, WORD id) {
    HRSRC found = FindResourceExW(module_, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), kUsEnglish);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    return data ? std::string(data, SizeofResource(module_, found)) : std::string();
  }

  HMODULE module_ = nullptr;
};

TEST_F(SetupResources, CarryTheBuiltPluginAndOptimizerByteForByte) {
  const struct {
    WORD id;
    const wchar_t* file;
  } carried[] = {{101, L"vimo.plg"}, {102, L"vimo-opt.exe"}};
  for (const auto& c : carried) {
    std::optional<std::string> built = readBytes(distFile(c.file));
    ASSERT_TRUE(built.has_value()) << "dist is missing a file the installer carries";
    const std::string carriedBytes = resourceBytes(10, c.id);
    // The size check prints a readable number on a mismatch, while the bytes go through
    // EXPECT_TRUE so that a failure does not print two whole programs.
    EXPECT_EQ(carriedBytes.size(), built->size()) << "resource " << c.id;
    EXPECT_TRUE(carriedBytes == *built) << "resource " << c.id << " differs from dist";
  }
}

// type -> id -> languages
using ResourceMap = std::map<WORD, std::map<WORD, std::set<WORD>>>;

// Type and name arrive here as integers carried in pointers, hence the casts; onType and onName
// have already turned the string ones away.
BOOL CALLBACK onLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR out) {
  auto& map = *reinterpret_cast<ResourceMap*>(out);
  map[static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type))]
     [static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name))]
         .insert(language);
  return TRUE;
}

// 0xFFFF is a type and id that the expected map does not have, so a single string-named resource
// is enough to make the comparison fail. TRUE keeps the enumeration going after it.
BOOL CALLBACK onName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR out) {
  if (!IS_INTRESOURCE(name)) {
    reinterpret_cast<ResourceMap*>(out)->operator[](0xFFFF)[0xFFFF].insert(0);  // a named one
    return TRUE;
  }
  EnumResourceLanguagesW(module, type, name, onLanguage, out);
  return TRUE;
}

BOOL CALLBACK onType(HMODULE module, LPWSTR type, LONG_PTR out) {
  if (!IS_INTRESOURCE(type)) {
    reinterpret_cast<ResourceMap*>(out)->operator[](0xFFFF)[0xFFFF].insert(0);
    return TRUE;
  }
  EnumResourceNamesW(module, type, onName, out);
  return TRUE;
}

// Three nested enumerations fill the map: onType lists the names of a type through onName, which
// lists the languages through onLanguage, and the address of found travels along as the LONG_PTR.
// Listing everything, rather than looking up the known ids, is what reveals an extra resource or a
// second language.
TEST_F(SetupResources, AreTheTwoProgramsAndTheManifestOnly) {
  ResourceMap found;
  EnumResourceTypesW(module_, onType, reinterpret_cast<LONG_PTR>(&found));
  const ResourceMap expected = {
      {10, {{101, {kUsEnglish}}, {102, {kUsEnglish}}}},
      {24, {{1, {kUsEnglish}}}},
  };
  EXPECT_EQ(found, expected);
}

TEST_F(SetupResources, ManifestAsksForLongPathsAndTheInvokersRightsOnly) {
  const std::string manifest = resourceBytes(24, 1);
  ASSERT_FALSE(manifest.empty());
  auto has = [&](const char* text) { return manifest.find(text) != std::string::npos; };
  EXPECT_TRUE(has("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                  "true</longPathAware>"));
  EXPECT_TRUE(has("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"));
  // This is a plain substring search, so the words must not occur even in a comment of the
  // manifest; dpiAware also matches dpiAwareness.
  for (const char* absent : {"dpiAware", "dpiAwareness", "dependency", "Common-Controls",
                             "supportedOS", "requireAdministrator"}) {
    EXPECT_FALSE(has(absent)) << absent;
  }
}

}  // namespace
