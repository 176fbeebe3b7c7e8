// The contract between host and plug-in, called the way the host calls it: through bare function
// tables and slot numbers, with the identifiers the host publishes. vimo.plg is called that way
// here; the stand-in host's objects are called that way by a probe library that the stand-in
// loads. Neither side goes through the product's interface declarations, so a method declared
// in the wrong slot there is caught here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_files.h"
#include "raw_contract.h"
#include "scratch.h"
#include "window_driver.h"

using namespace standin;

namespace {

using CreateObject = void(__stdcall*)(void** object);

// ---- vimo.plg called by slot ----

HRESULT STDMETHODCALLTYPE rawHostQuery(void* self, const GUID* iid, void** out);
ULONG STDMETHODCALLTYPE rawHostAddRef(void* self);
ULONG STDMETHODCALLTYPE rawHostRelease(void* self);
void* const kRawHostTable[] = {reinterpret_cast<void*>(rawHostQuery),
                               reinterpret_cast<void*>(rawHostAddRef),
                               reinterpret_cast<void*>(rawHostRelease)};

// A host application object of three slots that answers no interface and counts what is done
// to it.
struct RawHost {
  void* const* table = kRawHostTable;
  ULONG addRefs = 0;
  ULONG releases = 0;
  std::vector<std::wstring> asked;  // identifiers, in the host's spelling
};

HRESULT STDMETHODCALLTYPE rawHostQuery(void* self, const GUID* iid, void** out) {
  wchar_t text[40] = {};
  StringFromGUID2(*iid, text, 40);
  static_cast<RawHost*>(self)->asked.push_back(text);
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE rawHostAddRef(void* self) { return ++static_cast<RawHost*>(self)->addRefs; }
ULONG STDMETHODCALLTYPE rawHostRelease(void* self) { return ++static_cast<RawHost*>(self)->releases; }

class RawSlotPlugin : public testing::Test {
 protected:
  void SetUp() override {
    removeAccountFiles();
    ASSERT_TRUE(CopyFileW(VIMO_PLG_PATH, (folder_ / L"vimo.plg").c_str(), FALSE));
    module_ = LoadLibraryW((folder_ / L"vimo.plg").c_str());
    ASSERT_NE(module_, nullptr);
    create_ = reinterpret_cast<CreateObject>(
        reinterpret_cast<void*>(GetProcAddress(module_, "createObject")));
    ASSERT_NE(create_, nullptr);
    create_(&plugin_);
    ASSERT_NE(plugin_, nullptr);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  void* query(const wchar_t* iid) {
    void* out = nullptr;
    EXPECT_EQ(raw::query(plugin_, iid, &out), S_OK) << testing::PrintToString(std::wstring(iid));
    return out;
  }
  // The reference count, read without changing it.
  static ULONG refs(void* object) {
    raw::addRef(object);
    return raw::release(object);
  }
  std::string log() const { return accountLogBytes(); }

  ScratchFolder folder_{L"raw-slots"};
  HMODULE module_ = nullptr;
  CreateObject create_ = nullptr;
  void* plugin_ = nullptr;
};

// Which table each identifier must give: the object's own (export) table or a part's.
struct InterfaceCase {
  const char* name;
  const wchar_t* iid;
  bool primary;
};

class RawSlotPluginInterfaces : public RawSlotPlugin,
                                public testing::WithParamInterface<InterfaceCase> {};

TEST_P(RawSlotPluginInterfaces, QueryAddRefReleaseAndGetIdSitInTheirSlots) {
  const InterfaceCase& c = GetParam();
  EXPECT_EQ(refs(plugin_), 1u);
  void* part = query(c.iid);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part == plugin_, c.primary);
  EXPECT_EQ(refs(plugin_), 2u) << "one object, one count behind every table";
  EXPECT_EQ(raw::addRef(part), 3u);
  EXPECT_EQ(raw::release(part), 2u);
  EXPECT_EQ(raw::bstrFrom(part, raw::kGetId), L"export.vimo");
  // the part's own slot 0 answers for the whole object
  void* again = nullptr;
  EXPECT_EQ(raw::query(part, raw::kIUnknown, &again), S_OK);
  EXPECT_EQ(again, plugin_);
  EXPECT_EQ(raw::release(again), 2u);
  EXPECT_EQ(raw::release(part), 1u);
  EXPECT_EQ(raw::release(plugin_), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawSlotPluginInterfaces,
    testing::Values(InterfaceCase{"IUnknown", raw::kIUnknown, true},
                    InterfaceCase{"Plugin", raw::kIPro100Plugin, true},
                    InterfaceCase{"ExportPlugin", raw::kIPro100ExportPlugin, true},
                    InterfaceCase{"InitPlugin", raw::kIPro100InitPlugin, false},
                    InterfaceCase{"DonePlugin", raw::kIPro100DonePlugin, false}),
    [](const testing::TestParamInfo<InterfaceCase>& info) { return info.param.name; });

TEST_F(RawSlotPlugin, AnIdentifierOutsideTheContractIsRefused) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(raw::query(plugin_, raw::kIApplication, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(raw::release(plugin_), 0u);
}

TEST_F(RawSlotPlugin, InitAndDoneInTheirTablesHoldAndGiveBackTheHost) {
  void* initPart = query(raw::kIPro100InitPlugin);
  void* donePart = query(raw::kIPro100DonePlugin);
  RawHost first, second;
  EXPECT_EQ(raw::call<HRESULT>(initPart, raw::kInit, static_cast<void*>(&first)), S_OK);
  EXPECT_EQ(first.addRefs, 1u);
  EXPECT_EQ(raw::call<HRESULT>(initPart, raw::kInit, static_cast<void*>(&second)), S_OK);
  EXPECT_EQ(first.releases, 1u) << "the first host is given back when the second comes";
  EXPECT_EQ(second.addRefs, 1u);
  EXPECT_EQ(raw::call<HRESULT>(donePart, raw::kDone), S_OK);
  EXPECT_EQ(second.releases, 1u);
  EXPECT_EQ(raw::call<HRESULT>(donePart, raw::kDone), S_OK);
  EXPECT_EQ(second.releases, 1u);
  raw::release(donePart);
  raw::release(initPart);
  EXPECT_EQ(raw::release(plugin_), 0u);
  EXPECT_EQ(first.addRefs, first.releases);
  EXPECT_EQ(second.addRefs, second.releases);
}

TEST_F(RawSlotPlugin, CaptionAndExecuteSitInTheExportTable) {
  BoxAnswerer answerer(answerOk);  // from the start: a command run from the caption's slot shows its box
  EXPECT_EQ(raw::bstrFrom(plugin_, raw::kGetCaption), L"Отправить в VIMO...");

  // the host object answers nothing, so the command asks it for the application and stops there
  void* initPart = query(raw::kIPro100InitPlugin);
  RawHost host;
  ASSERT_EQ(raw::call<HRESULT>(initPart, raw::kInit, static_cast<void*>(&host)), S_OK);
  EXPECT_EQ(raw::call<HRESULT>(plugin_, raw::kExecute), S_OK);
  ASSERT_TRUE(answerer.waitForBoxes(1, 10000));
  EXPECT_EQ(answerer.seen().front().text, L"Не найден встроенный модуль export.obj в PRO100.");
  ASSERT_FALSE(host.asked.empty());
  EXPECT_EQ(host.asked.front(), raw::kIApplication);
  EXPECT_NE(log().find("] Execute clicked\r\n"), std::string::npos);
  raw::release(initPart);
  EXPECT_EQ(raw::release(plugin_), 0u);
  EXPECT_EQ(host.addRefs, host.releases);
}

// ---- the stand-in host's objects called by slot ----

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

TEST(RawSlotHostObjects, EveryHostSlotGivesWhatTheContractNames) {
  ScratchFolder folder(L"raw-host");
  ASSERT_TRUE(CopyFileW((programFolder() + L"\\rawprobe\\vimo.plg").c_str(),
                        (folder / L"vimo.plg").c_str(), FALSE));
  ProcessResult run = runProgram(
      quoted(programFolder() + L"\\pro100-standin.exe") + L" --plugins " + quoted(folder.path()) +
          L" --project " + quoted(L"C:\\Проекты\\Кухня.pro100") + L" --click --cancel-save" +
          L" --record " + quoted(folder / L"export.txt"),
      60000);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;

  // the stand-in calls the probe's slots by the same numbers, so its own calls show here too
  const std::vector<std::string> expected = {
      "GetId", "GetCaption", "Init object", "Execute",
      "GetCount 0x00000000 4",
      "entry 0 export.dxf", "entry 1 export.3ds", "entry 2 export.obj",
      "GetId", "entry 3 export.rawprobe",
      "export.obj Execute 0x00000000",
      "project C:\\Проекты\\Кухня.pro100",
      "Done", "destroyed"};
  EXPECT_EQ(linesOf(readFileBytes(folder / L"rawprobe.log")), expected) << run.output;
  EXPECT_NE(readFileBytes(folder / L"export.txt").find("save dialog cancelled"), std::string::npos)
      << "slot 5 of the host's exporter runs its export";
}

}  // namespace
