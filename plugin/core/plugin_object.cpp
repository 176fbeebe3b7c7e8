#include "plugin_object.h"

#include <new>

#include "export_command.h"
#include "log.h"
#include "module_pin.h"
#include "settings.h"
#include "vimo_version.h"

namespace {

constexpr wchar_t kPluginId[] = L"export.vimo";

std::atomic<long> g_liveObjects{0};

// The string is a fresh allocation that passes to the caller, who frees it with SysFreeString.
HRESULT newBstr(const wchar_t* text, UINT length, BSTR* out) {
  *out = SysAllocStringLen(text, length);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

VimoPlugin* VimoPlugin::create() { return new (std::nothrow) VimoPlugin(); }

VimoPlugin::VimoPlugin() { ++g_liveObjects; }

VimoPlugin::~VimoPlugin() {
  releaseHost();
  --g_liveObjects;
}

long livePluginObjects() { return g_liveObjects.load(); }

void VimoPlugin::releaseHost() {
  // The member is cleared before Release, so a call that comes back into this object meanwhile
  // finds null and cannot release the same reference twice.
  if (IUnknown* held = host_) {
    host_ = nullptr;
    held->Release();
  }
}

HRESULT VimoPlugin::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Each of the three bases has its own IUnknown part; answering from the first one every time
  // gives the single identity pointer COM requires.
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IPro100Plugin) ||
      IsEqualGUID(iid, IID_IPro100ExportPlugin)) {
    *out = static_cast<IPro100ExportPlugin*>(this);
  } else if (IsEqualGUID(iid, IID_IPro100InitPlugin)) {
    *out = static_cast<IPro100InitPlugin*>(this);
  } else if (IsEqualGUID(iid, IID_IPro100DonePlugin)) {
    *out = static_cast<IPro100DonePlugin*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG VimoPlugin::AddRef() { return static_cast<ULONG>(++refCount_); }

ULONG VimoPlugin::Release() {
  // The count is kept in a local because no member may be read after delete.
  LONG left = --refCount_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT VimoPlugin::GetId(BSTR* id) {
  if (!id) return E_POINTER;
  return newBstr(kPluginId, static_cast<UINT>(wcslen(kPluginId)), id);
}

HRESULT VimoPlugin::GetCaption(BSTR* caption) {
  if (!caption) return E_POINTER;
  std::wstring text = readSetting(L"plugin", L"caption", kDefaultCaption);
  return newBstr(text.c_str(), static_cast<UINT>(text.size()), caption);
}

HRESULT VimoPlugin::Execute() {
  // the host may unload the plug-in from a message that one of the command's loops dispatches
  CommandModuleHold hold;
  // nothing may escape towards the host, whatever the command runs into
  try {
    runExportCommand(*this);
  } catch (...) {
  }
  return S_OK;
}

HRESULT VimoPlugin::Init(IUnknown* application) {
  releaseHost();
  if (application) {
    application->AddRef();
    host_ = application;
  }
  return S_OK;
}

HRESULT VimoPlugin::Done() {
  releaseHost();
  return S_OK;
}

IPro100ExportPlugin* createVimoPlugin() {
  VimoPlugin* plugin = VimoPlugin::create();
  if (!plugin) return nullptr;
  writeLog(L"VimoPlugin created");
  writeLog(L"VIMO plug-in " VIMO_VERSION_WIDE);
  return static_cast<IPro100ExportPlugin*>(plugin);
}
