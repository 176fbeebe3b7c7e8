/*
 * Implements the COM objects a plug-in explores: the Application gives out the plug-in list and
 * the project, the list gives out entries, and an entry gives out a module or the loaded plug-in.
 * Each object below the Application starts with one reference that its owner drops in its
 * destructor, and each pointer handed out adds another, so the counts show what the plug-in still
 * holds. The list, the modules and the project refer to parts of the Application's spec_ rather
 * than copying them, so the Application has to outlive their use.
 */
#include "object_model.h"

#include <new>

namespace standin {
namespace {

// The length is passed on, so embedded nulls survive, and an empty text gives a zero-length BSTR,
// not null; *out is null only when memory ran out.
HRESULT newBstr(const std::wstring& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The stem of the project's file name, which the Save dialog offers first.
std::wstring projectStem(const std::wstring& path) {
  // Folders are cut off before the dot is looked for, so dots in folder names don't count:
  // "C:\v1.2\Kitchen" gives "Kitchen", and "Kitchen.old.sto" gives "Kitchen.old".
  size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

}  // namespace

// One of the host's own modules. Execute does something only for one marked objExporter; the
// others return S_OK at once. The settings come from the Shared block, so a change made between
// clicks applies to the next Execute.
class Module final : public RefCounted, public IPro100ExportPlugin {
 public:
  Module(const EntrySpec& spec, std::shared_ptr<Application::Shared> shared,
         const ProjectSpec& project)
      : spec_(spec), shared_(std::move(shared)), project_(project) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool exportAsked = IsEqualGUID(iid, IID_IPro100ExportPlugin) || IsEqualGUID(iid, IID_IPro100Plugin);
    // IUnknown is still answered under this fault, so GetPlugin succeeds and only the query for
    // the export interface fails.
    if (exportAsked && spec_.fault == EntryFault::ExportQiFails) return E_NOINTERFACE;
    if (!exportAsked && !IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IPro100ExportPlugin*>(this);
    addRef();
    return S_OK;
  }
  STANDIN_REFCOUNT_METHODS

  HRESULT STDMETHODCALLTYPE GetId(BSTR* id) override {
    // Counted before any check, so failed calls and those with a null pointer count too.
    ++getIdCalls;
    if (!id) return E_POINTER;
    *id = nullptr;
    if (spec_.fault == EntryFault::IdFails) return E_FAIL;
    if (spec_.fault == EntryFault::NullId) return S_OK;
    return newBstr(spec_.id, id);
  }
  HRESULT STDMETHODCALLTYPE GetCaption(BSTR* caption) override {
    if (!caption) return E_POINTER;
    return newBstr(spec_.objExporter ? L"Wavefront OBJ..." : spec_.id, caption);
  }
  HRESULT STDMETHODCALLTYPE Execute() override {
    if (!spec_.objExporter) return S_OK;
    // A copy, so the project's stem fills in the file name for this run alone and a later Execute
    // works it out afresh.
    ExporterOptions options = shared_->options;
    if (options.initialFileName.empty()) options.initialFileName = projectStem(project_.path);
    return runObjExport(options, *shared_->record);
  }

  int getIdCalls = 0;

 private:
  EntrySpec spec_;
  std::shared_ptr<Application::Shared> shared_;
  const ProjectSpec& project_;
};

// Takes over the module's first reference and gives it back in the destructor; module_ is null for
// the loaded plug-in's entry.
class Entry final : public RefCounted, public IPluginEntry {
 public:
  Entry(const EntrySpec& spec, Module* module, std::shared_ptr<Application::Shared> shared)
      : spec_(spec), module_(module), shared_(std::move(shared)) {}
  ~Entry() override {
    if (module_) module_->release();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) ||
        (IsEqualGUID(iid, IID_IPluginEntry) && spec_.fault != EntryFault::EntryQiFails)) {
      *out = static_cast<IPluginEntry*>(this);
      addRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STANDIN_REFCOUNT_METHODS
  STANDIN_UNUSED_SLOT(3) STANDIN_UNUSED_SLOT(4)

  HRESULT STDMETHODCALLTYPE GetPlugin(IUnknown** plugin) override {
    if (!plugin) return E_POINTER;
    *plugin = nullptr;
    if (spec_.fault == EntryFault::GetPluginFails) return E_FAIL;
    // The loaded plug-in's pointer is read at call time, so its entry answers E_FAIL until
    // setLoadedPlugin has been called, and again once it is cleared.
    IUnknown* object = spec_.loadedPlugin ? shared_->loadedPlugin
                                          : static_cast<IPro100ExportPlugin*>(module_);
    if (!object) return E_FAIL;
    object->AddRef();
    *plugin = object;
    return S_OK;
  }

  const EntrySpec& spec() const { return spec_; }
  Module* module() const { return module_; }
  int getItemCalls = 0;

 private:
  EntrySpec spec_;
  Module* module_;
  std::shared_ptr<Application::Shared> shared_;
};

class PluginList final : public RefCounted, public IPluginList {
 public:
  PluginList(const ModelSpec& spec, std::shared_ptr<Application::Shared> shared) : spec_(spec) {
    for (const EntrySpec& entry : spec.entries) {
      Module* module = entry.loadedPlugin ? nullptr : new Module(entry, shared, spec.project);
      entries_.push_back(new Entry(entry, module, shared));
    }
  }
  ~PluginList() override {
    // Drops only the list's own reference; an entry the plug-in still holds lives on.
    for (Entry* entry : entries_) entry->release();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || (IsEqualGUID(iid, IID_IPluginList) && !spec_.listQiFails)) {
      *out = static_cast<IPluginList*>(this);
      addRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STANDIN_REFCOUNT_METHODS
  STANDIN_UNUSED_SLOT(3)

  HRESULT STDMETHODCALLTYPE GetItem(INT32 index, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return E_INVALIDARG;
    Entry* entry = entries_[index];
    // Counts each call with a valid index, including those the two faults below cut short, but not
    // those refused above.
    ++entry->getItemCalls;
    if (entry->spec().fault == EntryFault::ItemFails) return E_FAIL;
    if (entry->spec().fault == EntryFault::NullItem) return S_OK;
    entry->addRef();
    *item = static_cast<IPluginEntry*>(entry);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCount(INT32* count) override {
    ++getCountCalls;
    if (!count) return E_POINTER;
    if (spec_.countFails) return E_FAIL;
    *count = spec_.countOverride ? spec_.count : static_cast<INT32>(entries_.size());
    return S_OK;
  }

  const std::vector<Entry*>& entries() const { return entries_; }
  int getCountCalls = 0;

 private:
  const ModelSpec& spec_;
  std::vector<Entry*> entries_;
};

class Project final : public RefCounted, public IProject {
 public:
  explicit Project(const ProjectSpec& spec) : spec_(spec) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || (IsEqualGUID(iid, IID_IProject) && !spec_.projectQiFails)) {
      *out = static_cast<IProject*>(this);
      addRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STANDIN_REFCOUNT_METHODS
  STANDIN_UNUSED_SLOT(3) STANDIN_UNUSED_SLOT(4) STANDIN_UNUSED_SLOT(5) STANDIN_UNUSED_SLOT(6)
  STANDIN_UNUSED_SLOT(7) STANDIN_UNUSED_SLOT(8) STANDIN_UNUSED_SLOT(9) STANDIN_UNUSED_SLOT(10)
  STANDIN_UNUSED_SLOT(11) STANDIN_UNUSED_SLOT(12) STANDIN_UNUSED_SLOT(13) STANDIN_UNUSED_SLOT(14)
  STANDIN_UNUSED_SLOT(15) STANDIN_UNUSED_SLOT(16) STANDIN_UNUSED_SLOT(17)

  HRESULT STDMETHODCALLTYPE GetFilePath(BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    if (spec_.pathFails) return E_FAIL;
    if (spec_.nullPath) return S_OK;
    return newBstr(spec_.path, path);
  }

 private:
  const ProjectSpec& spec_;
};

// Null when the object's own allocation fails. The caller gets the first reference and ends it
// with release(), since the destructor is private.
Application* Application::create(ModelSpec spec) {
  return new (std::nothrow) Application(std::move(spec));
}

Application::Application(ModelSpec spec)
    : spec_(std::move(spec)), shared_(std::make_shared<Shared>()) {
  // exporterOptions() changes this copy, while spec_.exporter keeps the settings the model was
  // created with.
  shared_->options = spec_.exporter;
  list_ = new PluginList(spec_, shared_);
  project_ = new Project(spec_.project);
}

Application::~Application() {
  list_->release();
  project_->release();
}

HRESULT Application::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // IUnknown can be reached through either interface base, so one has to be chosen: this branch
  // and unknown() both go through IApplication, which gives the same pointer every time, as COM
  // identity requires. It is answered even when applicationMissing is set.
  if (IsEqualGUID(iid, IID_IUnknown)) {
    *out = static_cast<IApplication*>(this);
  } else if (IsEqualGUID(iid, IID_IApplication) && !spec_.applicationMissing) {
    *out = static_cast<IApplication*>(this);
  } else if (IsEqualGUID(iid, IID_IProjectAccess) && !spec_.project.accessMissing) {
    *out = static_cast<IProjectAccess*>(this);
  } else {
    return E_NOINTERFACE;
  }
  addRef();
  return S_OK;
}

HRESULT Application::GetPlugins(IUnknown** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  if (spec_.getPluginsFails) return E_FAIL;
  list_->addRef();
  *list = static_cast<IPluginList*>(list_);
  return S_OK;
}

HRESULT Application::GetProject(IUnknown** project) {
  if (!project) return E_POINTER;
  *project = nullptr;
  if (spec_.project.getProjectFails) return E_FAIL;
  project_->addRef();
  *project = static_cast<IProject*>(project_);
  return S_OK;
}

size_t Application::entryCount() const { return list_->entries().size(); }

IPro100ExportPlugin* Application::moduleAt(size_t index) const {
  // at() throws std::out_of_range for a bad index. The pointer comes without a reference of its
  // own.
  return list_->entries().at(index)->module();
}

EntryUse Application::entryUse(size_t index) const {
  const Entry* entry = list_->entries().at(index);
  // The module figures stay 0 for the loaded plug-in's entry, which has no module here.
  EntryUse use;
  use.getItemCalls = entry->getItemCalls;
  use.entryRefs = entry->refCount();
  if (entry->module()) {
    use.getIdCalls = entry->module()->getIdCalls;
    use.moduleRefs = entry->module()->refCount();
  }
  return use;
}

// 1 at rest, and 2 after one GetPlugins whose result hasn't been released.
LONG Application::listRefs() const { return list_->refCount(); }
LONG Application::projectRefs() const { return project_->refCount(); }
int Application::getCountCalls() const { return list_->getCountCalls; }

}  // namespace standin
