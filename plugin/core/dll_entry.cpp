// The library's entry point and its one export, createObject.
#include <windows.h>

#include "module_handle.h"
#include "plugin_object.h"
#include "window_classes.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    setPluginModule(instance);
    DisableThreadLibraryCalls(instance);
  }
  // an unload by FreeLibrary (not the end of the process, where the classes go with it): the
  // classes point into code that is about to go
  if (reason == DLL_PROCESS_DETACH && !reserved) unregisterPluginClasses();
  return TRUE;
}

extern "C" __declspec(dllexport) void __stdcall createObject(IUnknown** object) {
  if (!object) return;
  // the host owns the one reference of the primary pointer
  *object = createVimoPlugin();
}
