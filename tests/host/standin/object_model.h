// The stand-in host's object model: an application object (IApplication and IProjectAccess),
// its plug-in list with entries and modules, and the open project. Each piece can be told to
// fail the way a test needs, and counts what the plug-in asked of it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "com_object.h"
#include "host_interfaces.h"
#include "obj_exporter.h"

namespace standin {

// How one entry of the plug-in list answers.
enum class EntryFault {
  None,
  ItemFails,        // GetItem returns a failure
  NullItem,         // GetItem succeeds with a null object
  EntryQiFails,     // the item does not answer IPluginEntry
  GetPluginFails,   // GetPlugin returns a failure
  ExportQiFails,    // the module does not answer IPro100ExportPlugin
  IdFails,          // GetId returns a failure
  NullId,           // GetId succeeds with a null BSTR
};

struct EntrySpec {
  std::wstring id;                 // the module's identifier
  EntryFault fault = EntryFault::None;
  bool objExporter = false;        // Execute runs the built-in OBJ exporter
  bool loadedPlugin = false;       // the entry of the plug-in the host loaded, not a module
};

struct ProjectSpec {
  std::wstring path;               // what GetFilePath returns
  bool accessMissing = false;      // the application does not answer IProjectAccess
  bool getProjectFails = false;
  bool projectQiFails = false;     // the project object does not answer IProject
  bool pathFails = false;          // GetFilePath returns a failure
  bool nullPath = false;           // GetFilePath succeeds with a null BSTR
};

struct ModelSpec {
  std::vector<EntrySpec> entries;
  bool applicationMissing = false;  // the host object does not answer IApplication
  bool getPluginsFails = false;
  bool listQiFails = false;
  bool countFails = false;
  bool countOverride = false;       // GetCount reports `count` instead of the entries' number
  INT32 count = 0;
  ProjectSpec project;
  ExporterOptions exporter;
};

// What the plug-in did with one entry.
struct EntryUse {
  int getItemCalls = 0;
  int getIdCalls = 0;
  LONG entryRefs = 0;   // 1 when nothing handed out is still held
  LONG moduleRefs = 0;
};

class Module;
class Entry;
class PluginList;
class Project;

// The application object handed to Init. Owns the rest of the model.
class Application final : public RefCounted, public IApplication, public IProjectAccess {
 public:
  static Application* create(ModelSpec spec);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  STANDIN_REFCOUNT_METHODS
  STANDIN_UNUSED_SLOT(3) STANDIN_UNUSED_SLOT(4) STANDIN_UNUSED_SLOT(5) STANDIN_UNUSED_SLOT(6)
  STANDIN_UNUSED_SLOT(7) STANDIN_UNUSED_SLOT(8) STANDIN_UNUSED_SLOT(9) STANDIN_UNUSED_SLOT(10)
  STANDIN_UNUSED_SLOT(11) STANDIN_UNUSED_SLOT(12) STANDIN_UNUSED_SLOT(13) STANDIN_UNUSED_SLOT(14)
  STANDIN_UNUSED_SLOT(15) STANDIN_UNUSED_SLOT(16) STANDIN_UNUSED_SLOT(17)
  HRESULT STDMETHODCALLTYPE GetPlugins(IUnknown** list) override;
  HRESULT STDMETHODCALLTYPE GetProject(IUnknown** project) override;

  IUnknown* unknown() { return static_cast<IApplication*>(this); }
  size_t entryCount() const;
  // The module behind an entry as the plug-in receives it (null for the loaded plug-in's).
  IPro100ExportPlugin* moduleAt(size_t index) const;
  EntryUse entryUse(size_t index) const;
  LONG listRefs() const;
  LONG projectRefs() const;
  int getCountCalls() const;
  // What the built-in exporter did, in order.
  ExportRecord& exportRecord() { return *shared_->record; }
  // The exporter's settings; a test may change them between clicks (same thread only).
  ExporterOptions& exporterOptions() { return shared_->options; }

  // Tells the list which object the loaded plug-in's entry hands out (not owned: the plug-in
  // holds the application, so a reference back would keep both alive).
  void setLoadedPlugin(IUnknown* plugin) { shared_->loadedPlugin = plugin; }

  struct Shared {
    ExporterOptions options;
    std::shared_ptr<ExportRecord> record = std::make_shared<ExportRecord>();
    IUnknown* loadedPlugin = nullptr;
  };

 private:
  explicit Application(ModelSpec spec);
  ~Application() override;

  ModelSpec spec_;
  std::shared_ptr<Shared> shared_;
  PluginList* list_ = nullptr;
  Project* project_ = nullptr;
};

}  // namespace standin
