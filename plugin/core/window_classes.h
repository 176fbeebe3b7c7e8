// The plug-in's window classes: each registered on first use and all of them unregistered on the
// UI thread when the command that registered them ends, unless the library is pinned by then, so
// that no class outlives the window procedure it points to (a library loaded again at the same
// address would otherwise find its old classes in the way). Not in DllMain: User32 must not be
// called under the loader lock.
#pragma once
#include <windows.h>

// Registers the class unless this library has registered it already. False when Windows
// refuses it: then no window of that name may be created, since a class of that name that is
// not this library's would answer.
bool registerPluginClass(const WNDCLASSW& windowClass);
// Unregisters every class that registerPluginClass registered; one that still has a window
// stays registered (and known).
void unregisterPluginClasses();
