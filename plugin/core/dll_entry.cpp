// The library's entry point and its one export, createObject.
#include <windows.h>

#include "module_handle.h"
#include "plugin_object.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    setPluginModule(instance);
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) void __stdcall createObject(IUnknown** object) {
  if (!object) return;
  // the host owns the one reference of the primary pointer
  *object = createVimoPlugin();
}
