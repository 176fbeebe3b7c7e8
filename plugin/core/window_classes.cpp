#include "window_classes.h"

#include <cwchar>

namespace {

// the progress window, its bar and the settings dialog; room to spare
constexpr int kMaxClasses = 8;

struct Registered {
  const wchar_t* name;  // the class's name, a constant of the window's own file
  HINSTANCE instance;
};
Registered g_classes[kMaxClasses] = {};
int g_count = 0;

bool isRegistered(const wchar_t* name, HINSTANCE instance) {
  for (int i = 0; i < g_count; ++i) {
    if (g_classes[i].instance == instance && wcscmp(g_classes[i].name, name) == 0) return true;
  }
  return false;
}

}  // namespace

bool registerPluginClass(const WNDCLASSW& windowClass) {
  if (isRegistered(windowClass.lpszClassName, windowClass.hInstance)) return true;
  if (g_count == kMaxClasses) return false;
  if (!RegisterClassW(&windowClass)) return false;
  g_classes[g_count++] = {windowClass.lpszClassName, windowClass.hInstance};
  return true;
}

void unregisterPluginClasses() {
  // a class that still has a window stays registered, and stays known as ours
  int kept = 0;
  for (int i = 0; i < g_count; ++i) {
    if (!UnregisterClassW(g_classes[i].name, g_classes[i].instance)) g_classes[kept++] = g_classes[i];
  }
  g_count = kept;
}
