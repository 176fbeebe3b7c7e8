// VimoPlugin: the object the host holds. Its first base is IPro100ExportPlugin, so the object's
// address is also its IPro100Plugin and IUnknown; the Init and Done parts forward to it.
#pragma once
#include <atomic>

#include "plugin_interfaces.h"

class VimoPlugin final : public IPro100ExportPlugin,
                         public IPro100InitPlugin,
                         public IPro100DonePlugin {
 public:
  // A new object with one reference, or null when memory runs out.
  static VimoPlugin* create();

  // IUnknown (shared by all three parts)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IPro100Plugin
  HRESULT STDMETHODCALLTYPE GetId(BSTR* id) override;
  // IPro100ExportPlugin
  HRESULT STDMETHODCALLTYPE GetCaption(BSTR* caption) override;
  HRESULT STDMETHODCALLTYPE Execute() override;
  // IPro100InitPlugin
  HRESULT STDMETHODCALLTYPE Init(IUnknown* application) override;
  // IPro100DonePlugin
  HRESULT STDMETHODCALLTYPE Done() override;

  // The host's application object between Init and Done, or null. Not owned by the caller.
  IUnknown* host() const { return host_; }

 private:
  VimoPlugin();
  ~VimoPlugin();
  void releaseHost();

  std::atomic<LONG> refCount_{1};
  IUnknown* host_ = nullptr;
};

// How many plug-in objects live in this process: none once the host has let go of the last.
long livePluginObjects();

// The primary pointer of a new plug-in object, or null. Logs "VimoPlugin created".
IPro100ExportPlugin* createVimoPlugin();
