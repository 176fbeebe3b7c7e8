// findObjExporter and projectName against the stand-in host's object model: which entries are
// asked, which module is taken, and that every host object handed out is given back.
#include <gtest/gtest.h>

#include <ostream>

#include "command_line.h"
#include "export_support.h"
#include "host_model.h"
#include "object_model.h"
#include "text_encoding.h"

using namespace standin;

namespace {

struct ExporterCase {
  const char* name;
  // A comma-separated list that parseEntries turns into entries in the same order, so in
  // "module:a,obj,obj" the expected index 1 is the first obj.
  std::wstring entries;      // stand-in list tokens
  int found;                 // index of the expected module, -1 for none
  // An entry past the end of this list is expected to get 0 calls: ThirdOfFive gives four numbers
  // for five entries, which states that entry 4 is not asked once entry 3 has matched.
  std::vector<int> itemCalls;  // GetItem calls per entry
  // A 0 here beside a 1 in itemCalls means the entry was fetched but the search gave up on it
  // before asking its module for an id.
  std::vector<int> idCalls;    // GetId calls per entry
  ModelSpec extra = {};        // application-level faults and count overrides
};
void PrintTo(const ExporterCase& c, std::ostream* os) { *os << c.name; }

// The flag is set together with the number, so that 0 or -3 stands as a deliberate count and not
// as an unset field.
ModelSpec withCount(INT32 count) {
  ModelSpec m;
  m.countOverride = true;
  m.count = count;
  return m;
}

// Takes a pointer to member, so one helper can raise whichever fault a case names and leave the
// other fields at their defaults.
ModelSpec faulty(bool ModelSpec::*field) {
  ModelSpec m;
  m.*field = true;
  return m;
}

class FindObjExporter : public testing::TestWithParam<ExporterCase> {};

TEST_P(FindObjExporter, TakesTheFirstMatchAndGivesEverythingBack) {
  const ExporterCase& c = GetParam();
  resetPluginFiles();
  // The case's faults are copied first and the parsed entries are added to that copy, so both act
  // in the same run.
  ModelSpec spec = c.extra;
  std::wstring error;
  ASSERT_TRUE(parseEntries(c.entries, spec.entries, error)) << toUtf8(error);
  Application* app = Application::create(spec);
  {
    // The reference lives in an inner block and is given back at its closing brace. The counts
    // after the block depend on that: a match still held there would show 2 module references
    // instead of 1.
    ComRef<IPro100ExportPlugin> exporter = findObjExporter(app->unknown());
    if (c.found < 0) {
      EXPECT_FALSE(exporter);
    } else {
      ASSERT_TRUE(exporter);
      EXPECT_EQ(exporter.get(), app->moduleAt(static_cast<size_t>(c.found)));
      // One reference belongs to the model and one to the returned ComRef. A third would be a leak
      // inside the search, and a count of 1 would leave the caller with a reference it does not
      // own.
      EXPECT_EQ(app->entryUse(static_cast<size_t>(c.found)).moduleRefs, 2) << "the caller owns one";
    }
  }
  for (size_t i = 0; i < app->entryCount(); ++i) {
    EntryUse use = app->entryUse(i);
    EXPECT_EQ(use.getItemCalls, i < c.itemCalls.size() ? c.itemCalls[i] : 0) << "entry " << i;
    EXPECT_EQ(use.getIdCalls, i < c.idCalls.size() ? c.idCalls[i] : 0) << "entry " << i;
    EXPECT_EQ(use.entryRefs, 1) << "entry " << i;
    // Some entries have no module to hand out, so the module count is checked just where one
    // exists.
    if (app->moduleAt(i)) {
      EXPECT_EQ(use.moduleRefs, 1) << "module " << i;
    }
  }
  EXPECT_EQ(app->listRefs(), 1);
  // This has to be the last use of app: a result of 0 means the final reference is gone, and the
  // counts above could no longer be read.
  EXPECT_EQ(app->release(), 0u) << "the application object is still held";

  std::vector<std::wstring> log = logMessages();
  // Of all the faults, a missing application interface is the one expected to leave a log line. A
  // failing count, list or entry has to pass silently.
  if (c.extra.applicationMissing) {
    EXPECT_EQ(log, std::vector<std::wstring>{L"ERROR: QI IID_IApplication failed"});
  } else {
    EXPECT_TRUE(log.empty());
  }
}

// After a broken entry the search must go on to the next one, hence obj at index 1 in those cases.
// The count bounds the walk: with a count of 1, the obj at index 1 is not reached, and with a
// count of 5 over two entries, the indexes beyond the list must do no harm. Ids match whatever
// their letter case but otherwise exactly, so a leading space or an extra character rules a module
// out.
INSTANTIATE_TEST_SUITE_P(
    Lists, FindObjExporter,
    testing::Values(
        ExporterCase{"ThirdOfFive", L"module:a,module:b,module:c,obj,module:e", 3, {1, 1, 1, 1}, {1, 1, 1, 1}},
        ExporterCase{"CapitalLetters", L"module:export.dxf,obj:EXPORT.OBJ", 1, {1, 1}, {1, 1}},
        ExporterCase{"MixedCase", L"obj:Export.Obj", 0, {1}, {1}},
        ExporterCase{"LowerIndexWins", L"module:a,obj,obj", 1, {1, 1}, {1, 1}},
        ExporterCase{"SimilarIdsDoNotMatch", L"module:export.obj2,module:export.ob,module: export.obj,module:export.objx", -1,
                     {1, 1, 1, 1}, {1, 1, 1, 1}},
        ExporterCase{"NoExporter", L"module:export.dxf,module:export.3ds", -1, {1, 1}, {1, 1}},
        ExporterCase{"ItemFails", L"fail-item,obj", 1, {1, 1}, {0, 1}},
        ExporterCase{"NullItem", L"null-item,obj", 1, {1, 1}, {0, 1}},
        ExporterCase{"EntryInterfaceMissing", L"fail-entry,obj", 1, {1, 1}, {0, 1}},
        ExporterCase{"GetPluginFails", L"fail-getplugin,obj", 1, {1, 1}, {0, 1}},
        ExporterCase{"ExportInterfaceMissing", L"fail-export-qi,obj", 1, {1, 1}, {0, 1}},
        ExporterCase{"GetIdFails", L"fail-id,obj", 1, {1, 1}, {1, 1}},
        ExporterCase{"NullId", L"null-id,obj", 1, {1, 1}, {1, 1}},
        ExporterCase{"CountZero", L"obj", -1, {0}, {0}, withCount(0)},
        ExporterCase{"CountNegative", L"obj", -1, {0}, {0}, withCount(-3)},
        ExporterCase{"CountBelowTheExporter", L"module:a,obj", -1, {1, 0}, {1, 0}, withCount(1)},
        ExporterCase{"CountBeyondTheList", L"module:a,module:b", -1, {1, 1}, {1, 1}, withCount(5)},
        ExporterCase{"CountFails", L"obj", -1, {0}, {0}, faulty(&ModelSpec::countFails)},
        ExporterCase{"NoApplicationInterface", L"obj", -1, {0}, {0}, faulty(&ModelSpec::applicationMissing)},
        ExporterCase{"GetPluginsFails", L"obj", -1, {0}, {0}, faulty(&ModelSpec::getPluginsFails)},
        ExporterCase{"ListInterfaceMissing", L"obj", -1, {0}, {0}, faulty(&ModelSpec::listQiFails)}),
    [](const testing::TestParamInfo<ExporterCase>& info) { return info.param.name; });

struct NameCase {
  const char* name;
  ProjectSpec project;
  std::wstring expected;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

ProjectSpec path(const std::wstring& p) {
  ProjectSpec s;
  s.path = p;
  return s;
}

// The path is a valid one that would give "Кухня", so a default name in these cases can come from
// nothing but the fault.
ProjectSpec fault(bool ProjectSpec::*field) {
  ProjectSpec s;
  s.path = L"C:\\Проекты\\Кухня.pro";
  s.*field = true;
  return s;
}

const std::wstring kDefault = L"PRO100_Проект";

class ProjectName : public testing::TestWithParam<NameCase> {};

TEST_P(ProjectName, IsASafeStemOrTheDefault) {
  const NameCase& c = GetParam();
  ModelSpec spec;
  spec.project = c.project;
  Application* app = Application::create(spec);
  EXPECT_EQ(projectName(app->unknown()), c.expected);
  // Checked before the application is released: the project must be back to the model's own
  // reference on the failing paths too.
  EXPECT_EQ(app->projectRefs(), 1);
  EXPECT_EQ(app->release(), 0u);
}

// The name is what follows the last separator, cut at its last dot, so "Дом.v2.pro" gives
// "Дом.v2". Trailing dots and spaces then go: "Кухня. . .pro" is cut to "Кухня. . " and trimmed to
// "Кухня". Each forbidden character becomes one underscore, seven for seven, and a name with
// nothing left falls back to the default.
INSTANTIATE_TEST_SUITE_P(
    Paths, ProjectName,
    testing::Values(
        NameCase{"Plain", path(L"C:\\Проекты\\Кухня.pro"), L"Кухня"},
        NameCase{"ForwardSlashes", path(L"D:/Проекты/Дом.pro"), L"Дом"},
        NameCase{"TwoDots", path(L"C:\\p\\Дом.v2.pro"), L"Дом.v2"},
        NameCase{"NoDot", path(L"C:\\p\\Кухня"), L"Кухня"},
        NameCase{"NoFolder", path(L"Кухня.pro"), L"Кухня"},
        NameCase{"EndsWithSeparator", path(L"C:\\p\\"), kDefault},
        NameCase{"OnlyDotsAndSpaces", path(L"C:\\p\\. . ."), kDefault},
        NameCase{"StartsWithItsOnlyDot", path(L"C:\\p\\.pro"), kDefault},
        NameCase{"LeadingDotsStay", path(L"C:\\p\\..скрытый.pro"), L"..скрытый"},
        NameCase{"ColonAndQuestionMark", path(L"C:\\p\\a:b?c.pro"), L"a_b_c"},
        NameCase{"EveryForbiddenCharacter", path(L"C:\\p\\<>|\"*\x01\x1F.pro"), L"_______"},
        NameCase{"AllowedPunctuationStays", path(L"C:\\p\\'Кухня' {1}~#%.pro"), L"'Кухня' {1}~#%"},
        NameCase{"SpacesAroundTrimmed", path(L"C:\\p\\  Кухня  .pro"), L"Кухня"},
        NameCase{"TrailingDotsAndSpacesOfTheStem", path(L"C:\\p\\Кухня. . .pro"), L"Кухня"},
        NameCase{"OnlyASpace", path(L"C:\\p\\ .pro"), kDefault},
        NameCase{"EmptyPath", path(L""), kDefault},
        NameCase{"PathFails", fault(&ProjectSpec::pathFails), kDefault},
        NameCase{"NullPath", fault(&ProjectSpec::nullPath), kDefault},
        NameCase{"NoProjectAccess", fault(&ProjectSpec::accessMissing), kDefault},
        NameCase{"GetProjectFails", fault(&ProjectSpec::getProjectFails), kDefault},
        NameCase{"NoProjectInterface", fault(&ProjectSpec::projectQiFails), kDefault}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// A null host must be accepted as it is, without a call through the pointer.
TEST(ProjectNameWithoutHost, IsTheDefault) { EXPECT_EQ(projectName(nullptr), kDefault); }

}  // namespace
