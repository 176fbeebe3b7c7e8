// A plug-in library made of bare function tables, for the stand-in host to load as vimo.plg.
// It records in rawprobe.log beside itself which of its slots the host called, and, when its
// command runs, walks the host's object model by slot number alone and records what each slot
// gave back.
#include <windows.h>

#include <string>

#include "raw_contract.h"

namespace {

// createObject builds one Probe whose parts serve as its interface pointers. The table functions
// receive a part as self and reach the shared count and host through probeOf. init stores the host
// that execute later hands to Walk; done or the last release gives it back. Walk lists the
// plug-ins, runs the one named export.obj, then reads the project's path, logging results as it
// goes, so the log is an ordered trace of both directions of calls.
HMODULE g_module = nullptr;

void record(const std::wstring& line) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_module, path, MAX_PATH);
  std::wstring log(path);
  log = log.substr(0, log.find_last_of(L"\\/") + 1) + L"rawprobe.log";
  const std::wstring text = line + L"\n";
  char bytes[2048] = {};
  // The explicit length leaves the terminator out of the result, and size counts UTF-8 bytes, not
  // characters: a Cyrillic letter adds two. Text that does not fit the buffer gives 0, and no
  // bytes are appended.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes,
                                 sizeof bytes, nullptr, nullptr);
  HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
}

// Fixed width with upper-case digits, so results compare as text: S_OK is 0x00000000 and
// E_NOINTERFACE is 0x80004002.
std::wstring hex(HRESULT hr) {
  wchar_t text[16] = {};
  wsprintfW(text, L"0x%08X", static_cast<unsigned>(hr));
  return text;
}

// The walk through the host's object model that the command makes, by slot number only.
// Every object it obtains it releases through slot 2 before it returns.
class Walk {
 public:
  explicit Walk(void* host) : host_(host) {}

  void run() {
    void* application = obtainByQuery(host_, raw::kIApplication, L"application");
    // Without the application the walk ends here, project part included. A failure further down
    // the plug-in branch still lets walkProject run.
    if (!application) return;
    void* plugins = obtain(application, raw::kGetPlugins, L"GetPlugins");
    void* list = plugins ? obtainByQuery(plugins, raw::kIPluginList, L"plug-in list") : nullptr;
    if (list) walkList(list);
    if (list) raw::release(list);
    if (plugins) raw::release(plugins);
    raw::release(application);
    walkProject();
  }

 private:
  // The result carries a reference the caller must release. A failed call and a success with a
  // null pointer both give null and a "refused" line, so callers test only the pointer.
  void* obtainByQuery(void* object, const wchar_t* iid, const wchar_t* what) {
    void* out = nullptr;
    HRESULT hr = raw::query(object, iid, &out);
    if (hr < 0 || !out) {
      record(std::wstring(what) + L" refused " + hex(hr));
      return nullptr;
    }
    return out;
  }

  // Same ownership as obtainByQuery, for a slot whose method takes a single out pointer. The slot
  // has to have that signature, because raw::call builds the function type from the arguments it
  // is given.
  void* obtain(void* object, int slot, const wchar_t* what) {
    void* out = nullptr;
    HRESULT hr = raw::call<HRESULT>(object, slot, &out);
    if (hr < 0 || !out) {
      record(std::wstring(what) + L" failed " + hex(hr));
      return nullptr;
    }
    return out;
  }

  void walkList(void* list) {
    // If GetCount fails without writing, -1 shows in the log and the loop makes no pass.
    INT32 count = -1;
    HRESULT hr = raw::call<HRESULT>(list, raw::kGetCount, &count);
    record(L"GetCount " + hex(hr) + L" " + std::to_wstring(count));
    void* objExporter = nullptr;
    for (INT32 index = 0; index < count; ++index) {
      void* item = nullptr;
      // index must stay INT32: its type becomes the parameter type of the called slot.
      hr = raw::call<HRESULT>(list, raw::kGetItem, index, &item);
      if (hr < 0 || !item) {
        record(L"GetItem " + std::to_wstring(index) + L" failed " + hex(hr));
        continue;
      }
      // Each step needs the one before it, so a null skips the rest of the chain; the releases
      // below run in reverse order.
      void* entry = obtainByQuery(item, raw::kIPluginEntry, L"entry");
      void* module = entry ? obtain(entry, raw::kGetPlugin, L"GetPlugin") : nullptr;
      void* exporter = module ? obtainByQuery(module, raw::kIPro100ExportPlugin, L"module") : nullptr;
      if (exporter) {
        // When the entry is this very library, the call comes back into getId, so a "GetId" line
        // precedes its "entry" line.
        const std::wstring id = raw::bstrFrom(exporter, raw::kGetId);
        record(L"entry " + std::to_wstring(index) + L" " + id);
        if (id == L"export.obj" && !objExporter) {
          objExporter = exporter;
          // A reference of its own keeps the exporter past the release below, because it is run
          // only after the loop, when all entries are logged.
          raw::addRef(objExporter);
        }
        raw::release(exporter);
      }
      if (module) raw::release(module);
      if (entry) raw::release(entry);
      raw::release(item);
    }
    if (!objExporter) return;
    // the host's own exporter runs on this thread; the stand-in is told to cancel its Save dialog
    record(L"export.obj Execute " + hex(raw::call<HRESULT>(objExporter, raw::kExecute)));
    raw::release(objExporter);
  }

  void walkProject() {
    // Project access is asked of the host object itself, not of the application object used for
    // the plug-in list.
    void* access = obtainByQuery(host_, raw::kIProjectAccess, L"project access");
    if (!access) return;
    void* projectObject = obtain(access, raw::kGetProject, L"GetProject");
    void* project = projectObject ? obtainByQuery(projectObject, raw::kIProject, L"project") : nullptr;
    if (project) {
      record(L"project " + raw::bstrFrom(project, raw::kGetFilePath));
      raw::release(project);
    }
    if (projectObject) raw::release(projectObject);
    raw::release(access);
  }

  // Borrowed: the reference that init took on the Probe's behalf keeps the host alive during the
  // walk.
  void* host_;
};

// The plug-in object: three tables, each part pointing back at the one object.
struct Probe;
// table must stay the first member, because a caller reads the table pointer from the very address
// it holds. object leads back to the Probe from whichever part was called.
struct Part {
  void* const* table;
  Probe* object;
};
// The parts live inside the Probe, so their addresses hold for as long as refs is above zero,
// whichever part the references were taken through.
struct Probe {
  Part exportPart, initPart, donePart;
  LONG refs = 1;
  void* host = nullptr;
};

Probe* probeOf(void* self) { return static_cast<Part*>(self)->object; }

// Passing null just gives the current host back, which is how done and the last release use it;
// calling that twice is harmless since the pointer is then null.
void holdHost(Probe* probe, void* host) {
  if (probe->host) raw::release(probe->host);
  probe->host = host;
  if (host) raw::addRef(host);
}

HRESULT STDMETHODCALLTYPE queryInterface(void* self, const GUID* iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Probe* probe = probeOf(self);
  // IUnknown leads to the export part even when asked through the init or done part, so comparing
  // IUnknown pointers identifies the object.
  if (IsEqualGUID(*iid, raw::iid(raw::kIUnknown)) || IsEqualGUID(*iid, raw::iid(raw::kIPro100Plugin)) ||
      IsEqualGUID(*iid, raw::iid(raw::kIPro100ExportPlugin))) {
    *out = &probe->exportPart;
  } else if (IsEqualGUID(*iid, raw::iid(raw::kIPro100InitPlugin))) {
    *out = &probe->initPart;
  } else if (IsEqualGUID(*iid, raw::iid(raw::kIPro100DonePlugin))) {
    *out = &probe->donePart;
  } else {
    return E_NOINTERFACE;
  }
  InterlockedIncrement(&probe->refs);
  return S_OK;
}

ULONG STDMETHODCALLTYPE addRef(void* self) {
  return static_cast<ULONG>(InterlockedIncrement(&probeOf(self)->refs));
}

ULONG STDMETHODCALLTYPE release(void* self) {
  Probe* probe = probeOf(self);
  LONG left = InterlockedDecrement(&probe->refs);
  if (left == 0) {
    record(L"destroyed");
    // Gives the host back if done was never called; it has to come before the delete, which frees
    // the pointer.
    holdHost(probe, nullptr);
    delete probe;
  }
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE getId(void*, BSTR* id) {
  record(L"GetId");
  *id = SysAllocString(L"export.rawprobe");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE getCaption(void*, BSTR* caption) {
  record(L"GetCaption");
  *caption = SysAllocString(L"Слоты по номерам");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE execute(void* self) {
  record(L"Execute");
  // With no host held, the command leaves only its "Execute" line.
  if (void* host = probeOf(self)->host) Walk(host).run();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE init(void* self, void* application) {
  record(application ? L"Init object" : L"Init null");
  holdHost(probeOf(self), application);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE done(void* self) {
  record(L"Done");
  holdHost(probeOf(self), nullptr);
  return S_OK;
}

// The position in the array is the slot number, so the order must match raw_contract.h: getCaption
// at 4, execute at 5.
void* const kExportTable[] = {reinterpret_cast<void*>(queryInterface), reinterpret_cast<void*>(addRef),
                              reinterpret_cast<void*>(release),        reinterpret_cast<void*>(getId),
                              reinterpret_cast<void*>(getCaption),     reinterpret_cast<void*>(execute)};
// init sits at 4, the index getCaption has in the export table; the part used for the call decides
// which one runs.
void* const kInitTable[] = {reinterpret_cast<void*>(queryInterface), reinterpret_cast<void*>(addRef),
                            reinterpret_cast<void*>(release), reinterpret_cast<void*>(getId),
                            reinterpret_cast<void*>(init)};
void* const kDoneTable[] = {reinterpret_cast<void*>(queryInterface), reinterpret_cast<void*>(addRef),
                            reinterpret_cast<void*>(release), reinterpret_cast<void*>(getId),
                            reinterpret_cast<void*>(done)};

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Must be set before the first record call, which derives the log's folder from it.
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) void __stdcall createObject(void** object) {
  if (!object) return;
  // The new object's count of 1 belongs to the caller, whose matching release destroys it.
  Probe* probe = new Probe;
  // Tables and back pointers are filled in before the address is handed out, since any slot call
  // relies on both.
  probe->exportPart = {kExportTable, probe};
  probe->initPart = {kInitTable, probe};
  probe->donePart = {kDoneTable, probe};
  *object = &probe->exportPart;
}
