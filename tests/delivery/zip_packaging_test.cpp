// packFolderToZip with Windows' real tar.exe (built from libarchive's source) in the system
// folder. Suites named TarStandin* run in the prefix whose tar.exe is the stand-in, for what the
// real one cannot show (failing, exiting 0 without an archive); suites named ZipNames* run once
// with Russian code pages and once with Western ones (tests/delivery/CMakeLists.txt).
#include "zip_packaging.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <iostream>
#include <regex>
#include <set>

#include "cloud_upload.h"
#include "delivery_support.h"

namespace {

std::wstring systemFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

TEST(UploadArchivePath, tickCountInDecimalWithoutPadding) {
  EXPECT_EQ(uploadArchivePath(L"C:\\T\\", 7), L"C:\\T\\vimo_upload_7.zip");
  EXPECT_EQ(uploadArchivePath(L"C:\\T\\", 4294967295u), L"C:\\T\\vimo_upload_4294967295.zip");
}

// Another host process may hold the name that this tick count gives: its file stays as it is.
TEST(UniqueArchive, takenNamesAreLeftAloneAndTheNextIsUsed) {
  const std::wstring temp = freshFolder(L"unique archive") + L"\\";
  const struct {
    DWORD firstTick;
    std::vector<DWORD> taken;
    DWORD expected;
  } cases[] = {
      {1000, {}, 1000},
      {1000, {1000, 1001}, 1002},
      {4294967295u, {4294967295u}, 0},  // the tick count wraps after 49.7 days
  };
  for (const auto& c : cases) {
    for (DWORD tick : c.taken) writeBytes(uploadArchivePath(temp, tick), "other process");
    std::wstring archive;
    ASSERT_TRUE(createUniqueArchive(temp, c.firstTick, archive));
    EXPECT_EQ(archive, uploadArchivePath(temp, c.expected));
    EXPECT_EQ(fileSize(archive), 0u) << "an empty placeholder for tar or PowerShell to fill";
    for (DWORD tick : c.taken) {
      EXPECT_EQ(readBytes(uploadArchivePath(temp, tick)), "other process");
      DeleteFileW(uploadArchivePath(temp, tick).c_str());
    }
    DeleteFileW(archive.c_str());
  }
  std::wstring archive;
  EXPECT_FALSE(createUniqueArchive(temp + L"missing folder\\", 1, archive));
  removeTree(temp);
}

class Packing : public ::testing::Test {
 protected:
  void SetUp() override {
    // an apostrophe and a typographic quote: PowerShell must take the path literally
    folder_ = freshFolder(L"Проект O'Brien’s «дом»");
    writeBytes(folder_ + L"\\Дом.obj", "v 0 0 0\n");
    writeBytes(folder_ + L"\\Дом.mtl", "newmtl a\n");
    CreateDirectoryW((folder_ + L"\\textures").c_str(), nullptr);
    writeBytes(folder_ + L"\\textures\\wood.png", "png");
    for (const auto& name : leftoverArchives()) DeleteFileW((tempFolder() + name).c_str());
  }
  void TearDown() override {
    if (!archive_.empty()) DeleteFileW(archive_.c_str());
    removeTree(folder_);
  }
  bool pack() { return packFolderToZip(folder_, archive_, error_); }
  std::vector<std::string> packedEntries() const {
    return sorted({utf8(L"Дом.mtl"), utf8(L"Дом.obj"), "textures/", "textures/wood.png"});
  }

  std::wstring folder_, archive_, error_;
  StandinRecord record_;
};

TEST_F(Packing, tarMakesTheArchiveFromTheExportFolder) {
  ASSERT_TRUE(pack()) << utf8(error_);
  EXPECT_TRUE(error_.empty());
  ASSERT_EQ(archive_.substr(0, tempFolder().size()), tempFolder());
  EXPECT_TRUE(std::regex_match(utf8(archive_.substr(tempFolder().size())),
                               std::regex(R"(vimo_upload_(0|[1-9]\d{0,9})\.zip)")))
      << utf8(archive_);
  EXPECT_EQ(sorted(zipEntryNames(archive_)), packedEntries());
  EXPECT_TRUE(record_.read().empty()) << "PowerShell is not needed";
  EXPECT_EQ(leftoverArchives().size(), 1u);
}

TEST_F(Packing, plantedTarInTheExportOrCurrentFolderDoesNotRun) {
  // copies of a stand-in that records every start
  const std::wstring planted = exeFolder() + L"\\vimo-standin-optimizer.exe";
  ASSERT_TRUE(CopyFileW(planted.c_str(), (folder_ + L"\\tar.exe").c_str(), FALSE));
  std::wstring current = freshFolder(L"host current");
  ASSERT_TRUE(CopyFileW(planted.c_str(), (current + L"\\tar.exe").c_str(), FALSE));
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(current.c_str());
  bool packed = pack();
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(packed);
  EXPECT_TRUE(record_.read().empty()) << "a planted tar.exe ran";
  std::vector<std::string> expected = packedEntries();
  expected.push_back("tar.exe");  // the planted file is part of the export folder
  EXPECT_EQ(sorted(zipEntryNames(archive_)), sorted(expected));
  removeTree(current);
}

// Without a usable temporary folder the archive's bare name would be made in the host's
// current folder (and, by tar, in the export folder being packed).
TEST(PackingWithoutTempFolder, failsWithItsTextAndCreatesNothing) {
  const std::wstring folder = freshFolder(L"no temp export");
  writeBytes(folder + L"\\Дом.obj", "v 0 0 0\n");
  const std::wstring current = freshFolder(L"no temp current");
  // more than fits in 260 characters: GetTempPathW fails (Wine) or asks for more (Windows)
  const std::wstring tooLong = L"C:\\" + std::wstring(300, L'т');
  ScopedEnv tmp(L"TMP", tooLong);
  ScopedEnv temp(L"TEMP", tooLong);
  wchar_t probe[260] = {};
  const DWORD length = GetTempPathW(260, probe);
  ASSERT_TRUE(length == 0 || length >= 260) << "GetTempPathW took the long folder";
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(current.c_str());
  StandinRecord record;
  std::wstring archive, error;
  const bool packed = packFolderToZip(folder, archive, error);
  SetCurrentDirectoryW(previous);
  EXPECT_FALSE(packed);
  EXPECT_EQ(error, L"Не удалось упаковать файлы модели в ZIP-архив: папка временных файлов "
                   L"Windows недоступна (проверьте переменные среды TEMP и TMP).");
  EXPECT_TRUE(record.read().empty()) << "neither tar nor PowerShell may run";
  WIN32_FIND_DATAW found;
  for (const std::wstring& place : {current, folder}) {
    HANDLE search = FindFirstFileW((place + L"\\vimo_upload_*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "an archive in " << utf8(place);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
  }
  removeTree(current);
  removeTree(folder);
}

// ---- the prefix whose tar.exe is the stand-in ----

using TarStandinPacking = Packing;

TEST_F(TarStandinPacking, tarRunsFromTheSystemFolderAskingForUtf8Names) {
  ASSERT_TRUE(pack());
  auto seen = record_.read();
  ASSERT_EQ(seen.size(), 1u) << "PowerShell is not needed";
  EXPECT_EQ(seen[0].program, utf8(systemFolder() + L"\\tar.exe"));
  EXPECT_EQ(seen[0].command,
            utf8(L"tar.exe --options zip:hdrcharset=UTF-8 -a -c -f \"" + archive_ + L"\" *"));
  EXPECT_EQ(seen[0].folder, utf8(folder_));
}

struct TarFailure {
  const char* name;
  const wchar_t* exitCode;
  const wchar_t* noArchive;
};

void PrintTo(const TarFailure& c, std::ostream* out) { *out << c.name; }

class TarStandinFails : public Packing, public ::testing::WithParamInterface<TarFailure> {};

TEST_P(TarStandinFails, powerShellMakesTheArchiveWithTheFolderTakenLiterally) {
  ScopedEnv exitCode(L"VIMO_STANDIN_TAR_EXIT", GetParam().exitCode);
  ScopedEnv noArchive(L"VIMO_STANDIN_TAR_NO_ARCHIVE", GetParam().noArchive);
  ASSERT_TRUE(pack());
  EXPECT_TRUE(fileExists(archive_));
  auto seen = record_.read();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].program, utf8(systemFolder() + L"\\WindowsPowerShell\\v1.0\\powershell.exe"));
  // every quote PowerShell reads as a single quote is doubled inside the single-quoted strings
  EXPECT_EQ(seen[1].command,
            utf8(L"powershell.exe -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden "
                 L"-Command \"Compress-Archive -Path '" + exeFolder() +
                 L"\\Проект O''Brien’’s «дом»\\*' -DestinationPath '" + archive_ +
                 L"' -Force\""));
  EXPECT_EQ(seen[1].folder, utf8(folder_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TarStandinFails,
    ::testing::Values(TarFailure{"exitsNonZero", L"2", L"1"},
                      // the stand-in wrote an archive but failed: PowerShell's -Force replaces it
                      TarFailure{"exitsNonZeroAfterWriting", L"2", L""},
                      // the empty placeholder is still there: it is no archive
                      TarFailure{"exitsZeroWithoutArchive", L"0", L"1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarStandinPacking, bothFailingGiveTheErrorTextAndLeaveNoArchive) {
  ScopedEnv tarExit(L"VIMO_STANDIN_TAR_EXIT", L"2");  // after writing a partial archive
  ScopedEnv powerShellExit(L"VIMO_STANDIN_POWERSHELL_EXIT", L"1");
  EXPECT_FALSE(pack());
  EXPECT_EQ(error_, L"Не удалось упаковать файлы модели в ZIP-архив.");
  EXPECT_EQ(record_.read().size(), 2u);
  EXPECT_TRUE(leftoverArchives().empty());
}

// Counted as packed, as before: the upload then finds no archive to open, not an empty one.
TEST_F(TarStandinPacking, powerShellExitingZeroWithoutArchiveLeavesNoPlaceholder) {
  ScopedEnv tarExit(L"VIMO_STANDIN_TAR_EXIT", L"2");
  ScopedEnv tarNoArchive(L"VIMO_STANDIN_TAR_NO_ARCHIVE", L"1");
  ScopedEnv powerShellNoArchive(L"VIMO_STANDIN_POWERSHELL_NO_ARCHIVE", L"1");
  EXPECT_TRUE(pack());
  EXPECT_FALSE(fileExists(archive_));
}

// PowerShell's -Path takes wildcards: unescaped, "Кухня [v2]" would mean "Кухня v" or "Кухня 2".
TEST(TarStandinWildcardFolder, powerShellPacksThatFolderAndNothingElse) {
  const std::wstring parent = freshFolder(L"wildcard parent");
  const std::wstring folder = parent + L"\\Кухня [v2]";
  for (const wchar_t* sibling : {L"\\Кухня 2", L"\\Кухня v"}) {
    CreateDirectoryW((parent + sibling).c_str(), nullptr);
    writeBytes(parent + sibling + L"\\чужой.obj", "v 1 1 1\n");
  }
  CreateDirectoryW(folder.c_str(), nullptr);
  writeBytes(folder + L"\\Кухня [v2].obj", "v 0 0 0\n");
  writeBytes(folder + L"\\Кухня [v2].mtl", "newmtl a\n");
  ScopedEnv tarExit(L"VIMO_STANDIN_TAR_EXIT", L"2");
  ScopedEnv tarNoArchive(L"VIMO_STANDIN_TAR_NO_ARCHIVE", L"1");
  StandinRecord record;
  std::wstring archive, error;
  ASSERT_TRUE(packFolderToZip(folder, archive, error)) << utf8(error);
  EXPECT_EQ(zipEntryNames(archive),
            (std::vector<std::string>{utf8(L"Кухня [v2].mtl"), utf8(L"Кухня [v2].obj")}));
  auto seen = record.read();
  ASSERT_EQ(seen.size(), 2u);
  const std::string literalPath = utf8(L"-Path '" + parent + L"\\Кухня `[v2`]\\*'");
  EXPECT_NE(seen[1].command.find(literalPath), std::string::npos) << seen[1].command;
  DeleteFileW(archive.c_str());
  removeTree(parent);
}

// ---- entry names under the Russian and the Western code pages ----

// Which code pages this run was started for (VIMO_EXPECT_CODE_PAGES="<ANSI> <OEM>").
std::string codePages() {
  return std::to_string(GetACP()) + " " + std::to_string(GetOEMCP());
}

std::wstring expectedCodePages() {
  wchar_t value[32] = {};
  DWORD n = GetEnvironmentVariableW(L"VIMO_EXPECT_CODE_PAGES", value, 32);
  return n > 0 && n < 32 ? std::wstring(value, n) : std::wstring();
}

struct ArgumentCase {
  const char* name;
  const wchar_t* folder;
  bool longFormUnder1251;
  bool longFormUnder1252;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class ZipNamesArchiveArgument : public ::testing::TestWithParam<ArgumentCase> {};

// bsdtar reads its arguments in the ANSI code page: a path that does not survive it reaches tar
// as another path, so the short 8.3 form is handed over instead.
TEST_P(ZipNamesArchiveArgument, isThePathWhenItSurvivesTheAnsiCodePageElseItsShortForm) {
  const ArgumentCase& c = GetParam();
  if (GetACP() != 1251 && GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  const std::wstring folder = freshFolder(c.folder);
  const std::wstring archive = folder + L"\\vimo_upload_1.zip";
  writeBytes(archive, "");
  const std::wstring argument = tarArchiveArgument(archive);
  const bool longForm = GetACP() == 1251 ? c.longFormUnder1251 : c.longFormUnder1252;
  if (longForm) {
    EXPECT_EQ(argument, archive);
  } else {
    ASSERT_FALSE(argument.empty());
    EXPECT_NE(argument, archive);
    EXPECT_TRUE(survivesAnsiCodePage(argument)) << utf8(argument);
    // the name itself stays: tar's -a picks ZIP by ".zip", and an 8.3 ".ZIP" gives a tar archive
    EXPECT_EQ(argument.substr(argument.size() - 18), L"\\vimo_upload_1.zip");
    wchar_t full[MAX_PATH] = {};
    GetLongPathNameW(argument.c_str(), full, MAX_PATH);
    EXPECT_EQ(std::wstring(full), archive) << "the short form names the same file";
  }
  DeleteFileW(archive.c_str());
  removeTree(folder);
  // without the folder there is no short form either: tar is not tried
  if (!longForm) {
    EXPECT_EQ(tarArchiveArgument(archive), L"");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ZipNamesArchiveArgument,
    ::testing::Values(ArgumentCase{"ascii", L"Temp", true, true},
                      ArgumentCase{"cyrillic", L"Временные", true, false},
                      ArgumentCase{"latin", L"Café", false, true},
                      // in both code pages, as 0x97
                      ArgumentCase{"emDash", L"a — b", true, true},
                      ArgumentCase{"cjk", L"日本", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  const wchar_t* path;  // in the export folder, "\\" between folders
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

const NameCase kNameCases[] = {
    {"kitchenObj", L"Кухня.obj"},
    {"kitchenMtl", L"Кухня.mtl"},
    {"texture", L"Дуб светлый.jpg"},
    {"emDash", L"Кухня — копия.obj"},
    {"guillemets", L"«Кавычки».txt"},
    {"yoAndNumero", L"Ёлка ё №5.txt"},
    {"cjk", L"日本.txt"},
    {"emoji", L"🙂 смайл.txt"},
    {"latin", L"Café.txt"},
    {"brackets", L"tex [1].png"},
    {"hidden", L".скрытый.txt"},
    {"subfolder", L"Текстуры\\Дуб.jpg"},
};

std::string withSeparator(const wchar_t* path, char separator) {
  std::string name = utf8(path);
  std::replace(name.begin(), name.end(), '\\', separator);
  return name;
}

bool plainAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

std::set<std::string> lines(const std::string& text, const std::string& firstLine) {
  std::set<std::string> out;
  if (text.compare(0, firstLine.size() + 1, firstLine + "\n") != 0) return out;
  size_t at = firstLine.size() + 1;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    out.insert(text.substr(at, end - at));
  }
  return out;
}

// The table's export folder packed once per suite, and what came of it.
struct PackedTable {
  bool packed = false;
  std::wstring error;
  size_t standinStarts = 0;
  std::vector<ZipEntry> entries;  // as stored in the central directory
  std::set<std::string> listing;  // Python's zipfile, in the loopback service
  std::set<std::string> intake;   // the development service's intake
  std::string serviceTrouble;
};

// tar fails in the prefix whose tar.exe is the stand-in: PowerShell packs instead.
PackedTable packTable(bool byPowerShell) {
  PackedTable result;
  const std::wstring folder = freshFolder(L"Кухня имена");
  for (const NameCase& c : kNameCases) {
    const std::wstring path = folder + L"\\" + c.path;
    const size_t cut = path.find_last_of(L'\\');
    CreateDirectoryW(path.substr(0, cut).c_str(), nullptr);
    writeBytes(path, utf8(c.path));
  }
  SetFileAttributesW((folder + L"\\.скрытый.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  // a Cyrillic temporary folder: the archive path reaches tar long (1251) or short (1252)
  const std::wstring temp = freshFolder(L"Временные файлы") + L"\\";
  std::wstring archive;
  {
    ScopedEnv tmp(L"TMP", temp);
    ScopedEnv tempVariable(L"TEMP", temp);
    ScopedEnv tarExit(L"VIMO_STANDIN_TAR_EXIT", byPowerShell ? L"2" : L"");
    ScopedEnv tarNoArchive(L"VIMO_STANDIN_TAR_NO_ARCHIVE", byPowerShell ? L"1" : L"");
    StandinRecord record;
    result.packed = packFolderToZip(folder, archive, result.error);
    result.standinStarts = record.read().size();
  }
  if (!result.packed) return result;
  EXPECT_EQ(archive.substr(0, temp.size()), temp);
  result.entries = zipEntries(archive);
  LoopbackService service;
  if (service.connect(result.serviceTrouble)) {
    service.clear();
    service.answer(R"({"status":201})");
    std::wstring editorUrl, error;
    postArchive(archive, service.url(), L"", L"names", editorUrl, error);
    auto requests = service.requests();
    if (requests.size() == 1) {
      result.listing = lines(requests[0].zip, "valid");
      result.intake = lines(requests[0].intake, "taken");
      if (result.intake.empty()) result.serviceTrouble = requests[0].intake;
      std::cout << "[ figure ] names the service's intake read (" << (byPowerShell ? "Compress-Archive" : "tar")
                << "):";
      for (const std::string& name : result.intake) std::cout << " \"" << name << "\"";
      std::cout << "\n";
    } else {
      result.serviceTrouble = "no upload recorded: " + utf8(error);
    }
    service.clear();
  }
  DeleteFileW(archive.c_str());
  removeTree(temp);
  removeTree(folder);
  return result;
}

const PackedTable& packedTable(bool byPowerShell) {
  static PackedTable byTar, byCompressArchive;
  static bool tarDone = false, compressArchiveDone = false;
  bool& done = byPowerShell ? compressArchiveDone : tarDone;
  PackedTable& packed = byPowerShell ? byCompressArchive : byTar;
  if (!done) {
    packed = packTable(byPowerShell);
    done = true;
  }
  return packed;
}

// Compress-Archive writes "\" in subfolder entries; tar writes "/"
char separatorOf(bool byPowerShell) { return byPowerShell ? '\\' : '/'; }

class ZipNamesTable : public ::testing::TestWithParam<NameCase> {
 protected:
  virtual bool byPowerShell() const { return false; }
  const PackedTable& table() const { return packedTable(byPowerShell()); }
  void SetUp() override {
    ASSERT_TRUE(table().packed) << utf8(table().error);
    ASSERT_TRUE(table().serviceTrouble.empty()) << table().serviceTrouble;
  }
  void checkName() const {
    const PackedTable& t = table();
    const std::string stored = withSeparator(GetParam().path, separatorOf(byPowerShell()));
    const auto entry = std::find_if(t.entries.begin(), t.entries.end(),
                                    [&](const ZipEntry& e) { return e.name == stored; });
    ASSERT_NE(entry, t.entries.end()) << "no entry stored as the UTF-8 bytes of " << stored;
    if (!plainAscii(stored)) {
      EXPECT_TRUE(entry->flags & 0x800) << "bit 11 clear";
    }
    EXPECT_EQ(t.listing.count(stored), 1u) << "Python's zipfile reads another name";
    EXPECT_EQ(t.intake.count(withSeparator(GetParam().path, '/')), 1u)
        << "the service's intake unpacks it elsewhere";
  }
};

TEST_P(ZipNamesTable, tarStoresTheExactNameAsUtf8) {
  EXPECT_EQ(table().standinStarts, 0u) << "PowerShell packed instead of tar";
  checkName();
}

INSTANTIATE_TEST_SUITE_P(Names, ZipNamesTable, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZipNamesRun, hasTheCodePagesItWasStartedFor) {
  std::cout << "[ figure ] code pages (ANSI OEM): " << codePages() << "\n";
  if (expectedCodePages().empty()) GTEST_SKIP() << "VIMO_EXPECT_CODE_PAGES is not set";
  EXPECT_EQ(codePages(), utf8(expectedCodePages()));
}

// Nothing is lost and nothing is added: every file once, the subfolder as a folder entry.
void checkWholeArchive(bool byPowerShell) {
  const PackedTable& t = packedTable(byPowerShell);
  ASSERT_TRUE(t.packed) << utf8(t.error);
  std::set<std::string> files, entries;
  for (const NameCase& c : kNameCases) {
    files.insert(withSeparator(c.path, '/'));
    entries.insert(withSeparator(c.path, separatorOf(byPowerShell)));
  }
  entries.insert(utf8(L"Текстуры") + separatorOf(byPowerShell));
  EXPECT_EQ(t.listing, entries);
  EXPECT_EQ(t.entries.size(), entries.size());
  EXPECT_EQ(t.intake, files);
}

TEST(ZipNamesWholeArchive, holdsEveryFileOnceAndNothingElse) { checkWholeArchive(false); }

class TarStandinZipNamesTable : public ZipNamesTable {
 protected:
  bool byPowerShell() const override { return true; }
};

// Windows PowerShell 5.1's Compress-Archive: UTF-8 names with the flag, "\" in subfolder entries.
TEST_P(TarStandinZipNamesTable, compressArchiveNamesReachTheServiceIntact) {
  EXPECT_EQ(table().standinStarts, 2u) << "tar, then PowerShell";
  checkName();
}

INSTANTIATE_TEST_SUITE_P(Names, TarStandinZipNamesTable, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TarStandinZipNamesWholeArchive, holdsEveryFileOnceAndNothingElse) {
  checkWholeArchive(true);
}

}  // namespace
