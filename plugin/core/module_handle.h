// The module handle of vimo.plg, kept by the library entry point. Test programs that link the
// plug-in's code statically set their own, so that "the plug-in folder" is theirs.
#pragma once
#include <windows.h>

HMODULE pluginModule();
void setPluginModule(HMODULE module);
