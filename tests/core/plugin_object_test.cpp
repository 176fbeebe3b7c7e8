// The plug-in object as the host meets it: vimo.plg loaded from a folder of its own with
// LoadLibraryW, the object made by its createObject export.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "account_files.h"
#include "plugin_interfaces.h"
#include "test_files.h"
#include "vimo_version.h"
#include "win_handles.h"

namespace {

// A host application object that counts what is done to it.
class CountingHost : public IUnknown {
 public:
  // Refuses every interface, so a plug-in can hold this host only through the IUnknown pointer it
  // was given.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // Both methods return running totals of calls, not a live reference count. The tests keep hosts
  // on the stack, so Release must never delete.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++addRefs; }
  ULONG STDMETHODCALLTYPE Release() override { return ++releases; }
  ULONG addRefs = 0;
  ULONG releases = 0;
};

// Loads a private copy of the library for each test and unloads it afterwards. A test has to
// release each plug-in reference before it ends, because the object's code goes away with the
// library.
class LoadedPlugin : public ::testing::Test {
 protected:
  void SetUp() override { load(L"plg_object"); }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // Account files are removed before the library is loaded, so the log a test reads starts from
  // nothing. The ASSERT macros return from the function, which is why it is void; when one fails
  // during SetUp, the test body does not run.
  void load(const std::wstring& folderName) {
    removeAccountFiles();
    folder_ = freshFolder(folderName);
    std::wstring plg = folder_ + L"\\vimo.plg";
    ASSERT_TRUE(CopyFileW(unixToWinePath(VIMO_PLG_UNIX_PATH).c_str(), plg.c_str(), FALSE));
    module_ = LoadLibraryW(plg.c_str());
    ASSERT_NE(module_, nullptr);
    // The step through void* avoids the compiler's warning about a cast between unlike function
    // types.
    create_ = reinterpret_cast<CreateObjectFn>(reinterpret_cast<void*>(GetProcAddress(module_, "createObject")));
    ASSERT_NE(create_, nullptr);
  }

  // The caller owns the one reference that createObject hands out. The downcast is right only
  // because the export returns the object's primary pointer, the one
  // allInterfacesShareOneIdentityAndOneCount compares the other parts with. If nothing is written
  // to the address, the result is null.
  IPro100ExportPlugin* createPlugin() {
    IUnknown* object = nullptr;
    create_(&object);
    return static_cast<IPro100ExportPlugin*>(object);
  }

  // Each successful call adds a reference that the test must release. The cast from void* adjusts
  // no address, so T has to be the very interface that iid names.
  template <class T>
  T* query(IUnknown* object, const GUID& iid) {
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &out), S_OK);
    return static_cast<T*>(out);
  }

  // The reference count, read without changing it.
  static ULONG refs(IUnknown* object) {
    // Release returns the count left after it: with 4 references held, AddRef makes 5 and Release
    // hands back 4.
    object->AddRef();
    return object->Release();
  }

  std::string logBytes() { return accountLogBytes(); }

  std::wstring folder_;
  HMODULE module_ = nullptr;
  CreateObjectFn create_ = nullptr;
};

// Creating an object logs a line at once, so a missing log file stands for no object made.
TEST_F(LoadedPlugin, createObjectWithNullAddressCreatesNothing) {
  create_(nullptr);
  EXPECT_FALSE(fileExists(accountLogPath()));
}

TEST_F(LoadedPlugin, createObjectHandsOutOneReferenceAndLogs) {
  IPro100ExportPlugin* plugin = createPlugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(refs(plugin), 1u);
  // the version line follows at once, with the build's version number
  const std::string log = logBytes();
  // The trailing bracket in the pattern belongs to the next line's time stamp, so the match also
  // proves that another line follows directly.
  const size_t created = log.find("] VimoPlugin created\r\n[");
  ASSERT_NE(created, std::string::npos) << log;
  // Starting one past the match skips the first line's own bracket and finds the one that closes
  // the second line's time stamp. Comparing from there to the end of the log also shows that there
  // is no third line.
  const size_t next = log.find("] ", created + 1);
  EXPECT_EQ(log.substr(next, log.size() - next), "] VIMO plug-in " VIMO_VERSION_TEXT "\r\n");
  EXPECT_EQ(plugin->Release(), 0u);
}

// COM requires that asking any part for IUnknown gives the same address. The count is followed
// throughout: 1 from creation, 4 after three queries, 6 with init and done, 9 after three queries
// made from those parts.
TEST_F(LoadedPlugin, allInterfacesShareOneIdentityAndOneCount) {
  IPro100ExportPlugin* plugin = createPlugin();
  auto* unknown = query<IUnknown>(plugin, IID_IUnknown);
  auto* base = query<IPro100Plugin>(plugin, IID_IPro100Plugin);
  auto* exporter = query<IPro100ExportPlugin>(plugin, IID_IPro100ExportPlugin);
  // Casting to void* compares raw addresses, so no implicit conversion between base classes can
  // make unlike pointers look equal.
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(plugin));
  EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(plugin));
  EXPECT_EQ(static_cast<void*>(exporter), static_cast<void*>(plugin));
  EXPECT_EQ(refs(plugin), 4u);

  auto* init = query<IPro100InitPlugin>(plugin, IID_IPro100InitPlugin);
  auto* done = query<IPro100DonePlugin>(plugin, IID_IPro100DonePlugin);
  EXPECT_NE(static_cast<void*>(init), static_cast<void*>(plugin));
  EXPECT_NE(static_cast<void*>(done), static_cast<void*>(plugin));
  EXPECT_NE(static_cast<void*>(init), static_cast<void*>(done));
  EXPECT_EQ(refs(plugin), 6u);
  EXPECT_EQ(refs(init), 6u);
  EXPECT_EQ(refs(done), 6u);

  // back from the other parts to the primary pointer
  EXPECT_EQ(static_cast<void*>(query<IUnknown>(init, IID_IUnknown)), static_cast<void*>(plugin));
  EXPECT_EQ(static_cast<void*>(query<IPro100ExportPlugin>(done, IID_IPro100ExportPlugin)),
            static_cast<void*>(plugin));
  EXPECT_EQ(static_cast<void*>(query<IPro100DonePlugin>(init, IID_IPro100DonePlugin)),
            static_cast<void*>(done));
  EXPECT_EQ(refs(plugin), 9u);

  // releases through any part count down the same object
  for (IUnknown* p : {static_cast<IUnknown*>(done), static_cast<IUnknown*>(init),
                      static_cast<IUnknown*>(done), static_cast<IUnknown*>(init),
                      static_cast<IUnknown*>(plugin), static_cast<IUnknown*>(plugin),
                      static_cast<IUnknown*>(exporter), static_cast<IUnknown*>(base)})
    p->Release();
  // The loop gave back eight of the nine references, so this is the last one and destroys the
  // object.
  EXPECT_EQ(unknown->Release(), 0u);
}

TEST_F(LoadedPlugin, unknownInterfaceIsRefusedAndLeavesCountAlone) {
  IPro100ExportPlugin* plugin = createPlugin();
  const GUID unknownIid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Starts as a non-null value, so the null seen afterwards must have been written by
  // QueryInterface.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(plugin->QueryInterface(unknownIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(refs(plugin), 1u);
  plugin->Release();
}

TEST_F(LoadedPlugin, nullOutPointersGiveEPointer) {
  IPro100ExportPlugin* plugin = createPlugin();
  auto* init = query<IPro100InitPlugin>(plugin, IID_IPro100InitPlugin);
  EXPECT_EQ(plugin->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(plugin->GetId(nullptr), E_POINTER);
  EXPECT_EQ(init->GetId(nullptr), E_POINTER);
  EXPECT_EQ(plugin->GetCaption(nullptr), E_POINTER);
  // Two references are held here, plugin and init; the refused calls must not have added one.
  EXPECT_EQ(refs(plugin), 2u);
  init->Release();
  plugin->Release();
}

TEST_F(LoadedPlugin, getIdIsTheSameThroughEveryPart) {
  IPro100ExportPlugin* plugin = createPlugin();
  auto* init = query<IPro100InitPlugin>(plugin, IID_IPro100InitPlugin);
  auto* done = query<IPro100DonePlugin>(plugin, IID_IPro100DonePlugin);
  // The casts give the three pointers one type, which the initializer list needs, and make GetId
  // run through each part's own base.
  for (IPro100Plugin* part : {static_cast<IPro100Plugin*>(plugin), static_cast<IPro100Plugin*>(init),
                              static_cast<IPro100Plugin*>(done)}) {
    UniqueBstr id;
    ASSERT_EQ(part->GetId(id.put()), S_OK);
    EXPECT_EQ(id.text(), L"export.vimo");
  }
  done->Release();
  init->Release();
  plugin->Release();
}

// Each Init takes one reference on the new host and drops the one held before, so the second Init
// brings first to one release. A repeated Done finds nothing left to release. After the later Init
// with first and then null, first stands at 2 and 2, and destroying the plug-in must change
// neither host's count.
TEST_F(LoadedPlugin, initHoldsOnlyTheLatestHostAndDoneLetsGo) {
  IPro100ExportPlugin* plugin = createPlugin();
  auto* init = query<IPro100InitPlugin>(plugin, IID_IPro100InitPlugin);
  auto* done = query<IPro100DonePlugin>(plugin, IID_IPro100DonePlugin);
  CountingHost first, second;

  EXPECT_EQ(init->Init(&first), S_OK);
  EXPECT_EQ(init->Init(&second), S_OK);
  EXPECT_EQ(first.addRefs, 1u);
  EXPECT_EQ(first.releases, 1u);
  EXPECT_EQ(second.addRefs, 1u);
  EXPECT_EQ(second.releases, 0u);

  EXPECT_EQ(done->Done(), S_OK);
  EXPECT_EQ(done->Done(), S_OK);
  EXPECT_EQ(second.releases, 1u);

  EXPECT_EQ(init->Init(&first), S_OK);
  EXPECT_EQ(init->Init(nullptr), S_OK) << "a null host also lets the held one go";
  EXPECT_EQ(first.addRefs, 2u);
  EXPECT_EQ(first.releases, 2u);

  done->Release();
  init->Release();
  plugin->Release();
  EXPECT_EQ(first.releases, 2u);
  EXPECT_EQ(second.releases, 1u);
}

TEST_F(LoadedPlugin, lastReleaseReleasesTheHeldHostExactlyOnce) {
  IPro100ExportPlugin* plugin = createPlugin();
  auto* init = query<IPro100InitPlugin>(plugin, IID_IPro100InitPlugin);
  CountingHost host;
  init->Init(&host);
  init->Release();
  // Dropping the init part is not the end of the object: plugin still holds a reference, so the
  // host has to stay held.
  EXPECT_EQ(host.releases, 0u);
  EXPECT_EQ(plugin->Release(), 0u);
  EXPECT_EQ(host.addRefs, 1u);
  EXPECT_EQ(host.releases, 1u);
}

struct CaptionCase {
  const char* name;
  const wchar_t* fileText;  // null: no settings file
  std::wstring caption;
};

// LoadedPlugin already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Caption : public LoadedPlugin, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(Caption, isReadFromTheSettingsBesideTheLibrary) {
  // Written after the library is loaded but before the object is made, so a caption read at load
  // time would miss it.
  if (GetParam().fileText) writeUtf16File(folder_ + L"\\vimo.ini", GetParam().fileText);
  IPro100ExportPlugin* plugin = createPlugin();
  UniqueBstr caption;
  ASSERT_EQ(plugin->GetCaption(caption.put()), S_OK);
  EXPECT_EQ(caption.text(), GetParam().caption);
  plugin->Release();
}

// Both strings are namespace constants because CaptionCase keeps only a pointer to the file text,
// which must stay valid while the tests run. The caption's 1500 characters are expected back as
// the first 1023.
const std::wstring kLongCaption(1500, L'щ');
const std::wstring kLongCaptionFile = L"[plugin]\r\ncaption=" + kLongCaption + L"\r\n";

// A missing file or key gives the default caption, while a key that is present but empty gives an
// empty one.
INSTANTIATE_TEST_SUITE_P(
    Settings, Caption,
    ::testing::Values(CaptionCase{"noFile", nullptr, L"Отправить в VIMO..."},
                      CaptionCase{"noKey", L"[plugin]\r\nother=1\r\n", L"Отправить в VIMO..."},
                      CaptionCase{"cyrillic", L"[plugin]\r\ncaption=Выгрузить в облако\r\n",
                                  L"Выгрузить в облако"},
                      CaptionCase{"empty", L"[plugin]\r\ncaption=\r\n", L""},
                      CaptionCase{"cutAt1023", kLongCaptionFile.c_str(), kLongCaption.substr(0, 1023)}),
    [](const auto& info) { return std::string(info.param.name); });

// A log that cannot be written (here: a folder stands where the account's vimo.log would be):
// everything works, only the log stays empty.
TEST_F(LoadedPlugin, everyOperationWorksWhenTheLogCannotBeWritten) {
  // SetUp has already loaded a copy, which must go before load overwrites module_. Setting it to
  // null keeps TearDown from freeing the same handle twice if load fails early.
  FreeLibrary(module_);
  module_ = nullptr;
  load(L"plg_nolog");
  // The result is not checked because the folder may already exist; the next step fails if it is
  // really missing.
  CreateDirectoryW(accountLogFolder().c_str(), nullptr);
  ASSERT_TRUE(CreateDirectoryW(accountLogPath().c_str(), nullptr));
  writeUtf16File(folder_ + L"\\vimo.ini", L"[plugin]\r\ncaption=Кнопка\r\n");

  IPro100ExportPlugin* plugin = createPlugin();
  ASSERT_NE(plugin, nullptr);
  UniqueBstr id, caption;
  EXPECT_EQ(plugin->GetId(id.put()), S_OK);
  EXPECT_EQ(plugin->GetCaption(caption.put()), S_OK);
  EXPECT_EQ(caption.text(), L"Кнопка");
  auto* init = query<IPro100InitPlugin>(plugin, IID_IPro100InitPlugin);
  CountingHost host;
  EXPECT_EQ(init->Init(&host), S_OK);
  init->Release();
  EXPECT_EQ(plugin->Release(), 0u);
  EXPECT_EQ(host.releases, 1u);
  DWORD attributes = GetFileAttributesW(accountLogPath().c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A folder left under the log's name would keep later tests from writing their log.
  RemoveDirectoryW(accountLogPath().c_str());
}

}  // namespace
