// A plug-in library that only records, in probe.log beside itself, which calls the host made
// on it and in which order; the stand-in host's own tests load it in place of vimo.plg.
#include <windows.h>

#include <atomic>
#include <string>

#include "plugin_interfaces.h"

namespace {

// createObject hands out one heap object whose three interface bases share one reference count and
// one host pointer. Most of its methods append a line through record before they act; AddRef, and
// a Release that leaves references, write nothing. The log's folder comes from g_module, so
// DllMain sets that handle before it writes the first line. Init takes a reference on the host,
// and Done or the final Release gives it back.
HMODULE g_module = nullptr;

// The file is opened and closed for each line, so the order of lines is the order of calls, and a
// later load adds to the same log.
void record(const std::string& line) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_module, path, MAX_PATH);
  std::wstring log(path);
  // Keeps the folder with its trailing separator: for C:\p\vimo.plg the last one is at index 4, so
  // five characters stay.
  log = log.substr(0, log.find_last_of(L"\\/") + 1) + L"probe.log";
  HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

const char* interfaceName(REFIID iid) {
  if (IsEqualGUID(iid, IID_IUnknown)) return "IUnknown";
  if (IsEqualGUID(iid, IID_IPro100Plugin)) return "IPro100Plugin";
  if (IsEqualGUID(iid, IID_IPro100ExportPlugin)) return "IPro100ExportPlugin";
  if (IsEqualGUID(iid, IID_IPro100InitPlugin)) return "IPro100InitPlugin";
  if (IsEqualGUID(iid, IID_IPro100DonePlugin)) return "IPro100DonePlugin";
  return "other";
}

class Probe final : public IPro100ExportPlugin, public IPro100InitPlugin, public IPro100DonePlugin {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    record(std::string("QueryInterface ") + interfaceName(iid));
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is reachable through three bases; answering with the export base each time gives
    // the object a single COM identity.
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
    ++refs_;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied to a local because the member is gone after delete.
    ULONG left = --refs_;
    if (left == 0) {
      record("destroyed");
      // Covers a host that drops the plug-in without calling Done.
      if (host_) host_->Release();
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetId(BSTR* id) override {
    record("GetId");
    *id = SysAllocString(L"export.probe");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCaption(BSTR* caption) override {
    record("GetCaption");
    *caption = SysAllocString(L"Проба");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Execute() override {
    // The high bit means the key is down now, and it makes the SHORT negative.
    record(std::string("Execute shift=") + (GetAsyncKeyState(VK_SHIFT) < 0 ? "down" : "up") +
           " host=" + (host_ ? "held" : "none"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Init(IUnknown* application) override {
    record(std::string("Init ") + (application ? "object" : "null"));
    // A repeated Init gives back the earlier host, so at most one is held.
    if (host_) host_->Release();
    host_ = application;
    if (host_) host_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Done() override {
    record("Done");
    if (host_) host_->Release();
    // Cleared so that neither a second Done nor the final Release gives the host back twice.
    host_ = nullptr;
    return S_OK;
  }

 private:
  // Starts at 1 for the reference that createObject passes to its caller.
  std::atomic<ULONG> refs_{1};
  IUnknown* host_ = nullptr;
};

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    record("loaded");
  }
  if (reason == DLL_PROCESS_DETACH) record("unloaded");
  return TRUE;
}

extern "C" __declspec(dllexport) void __stdcall createObject(IUnknown** object) {
  record("createObject");
  if (object) *object = static_cast<IPro100ExportPlugin*>(new Probe());
}
