// A reference-counted host object. The host's own model holds the first reference, so a count
// of 1 after a plug-in call means the plug-in gave back everything it was handed.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace standin {

class RefCounted {
 public:
  virtual ~RefCounted() = default;
  ULONG addRef() { return static_cast<ULONG>(++refs_); }
  ULONG release() {
    LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  LONG refCount() const { return refs_.load(); }

 private:
  std::atomic<LONG> refs_{1};
};

}  // namespace standin

// Implements the IUnknown counting of a RefCounted class.
#define STANDIN_REFCOUNT_METHODS                                      \
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }      \
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

#define STANDIN_UNUSED_SLOT(n) \
  HRESULT STDMETHODCALLTYPE unusedSlot##n() override { return E_NOTIMPL; }
