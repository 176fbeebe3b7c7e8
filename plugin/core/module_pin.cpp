#include "module_pin.h"

namespace {

// time for the holder to return out of the plug-in's code
constexpr DWORD kHolderLeavesMs = 100;

DWORD WINAPI unpinLater(void* module) {
  Sleep(kHolderLeavesMs);
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
  return 0;
}

}  // namespace

ModulePin::ModulePin() {
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&unpinLater), &module_)) {
    module_ = nullptr;
  }
}

ModulePin::~ModulePin() {
  if (!module_) return;
  HANDLE thread = CreateThread(nullptr, 0, unpinLater, module_, 0, nullptr);
  // without a thread to let it go, the library stays loaded: safer than unmapping under us
  if (thread) CloseHandle(thread);
}
