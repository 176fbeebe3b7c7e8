// The plug-in's window classes: each registered on first use and all of them unregistered when
// the library is unloaded, so that no class outlives the window procedure it points to (a
// library loaded again at the same address would otherwise find its old classes in the way).
#pragma once
#include <windows.h>

// Registers the class unless this library has registered it already. False when Windows
// refuses it: then no window of that name may be created, since a class of that name that is
// not this library's would answer.
bool registerPluginClass(const WNDCLASSW& windowClass);
// Unregisters every class that registerPluginClass registered; for the library's unload.
void unregisterPluginClasses();
