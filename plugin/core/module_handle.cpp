/*
 * One global keeps the handle, null until the setter runs.
 */
#include "module_handle.h"

namespace {
HMODULE g_module = nullptr;
}

HMODULE pluginModule() { return g_module; }
void setPluginModule(HMODULE module) { g_module = module; }
