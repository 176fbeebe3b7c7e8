#include "module_pin.h"

#include <atomic>

#include "plugin_object.h"

namespace {

std::atomic<bool> g_pinned{false};

// Any address inside this library names it.
LPCWSTR addressInThisLibrary() { return reinterpret_cast<LPCWSTR>(&pinPluginModule); }

}  // namespace

void pinPluginModule() {
  if (g_pinned.load()) return;
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         addressInThisLibrary(), &module)) {
    g_pinned.store(true);
  }
}

bool pluginModulePinned() { return g_pinned.load(); }

CommandModuleHold::CommandModuleHold() {
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, addressInThisLibrary(),
                          &module_)) {
    module_ = nullptr;
  }
}

CommandModuleHold::~CommandModuleHold() {
  if (!module_) return;
  if (livePluginObjects() == 0) {
    // our reference may be the last: letting it go here would unmap the code we return through
    pinPluginModule();
    return;
  }
  FreeLibrary(module_);
}
