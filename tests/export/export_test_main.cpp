// The plug-in code is linked into this program, so its folder is the plug-in folder. The
// stand-ins of Windows' programs go where the plug-in looks for them, and the browser recorder
// is registered, before any test runs.
#include <gtest/gtest.h>
#include <windows.h>

#include "module_handle.h"
#include "standin_install.h"

int main(int argc, char** argv) {
  setPluginModule(GetModuleHandleW(nullptr));
  testing::InitGoogleTest(&argc, argv);
  std::wstring failed;
  if (!standins::installSystemStandins(failed)) {
    fprintf(stderr, "cannot place the program stand-in %ls\n", failed.c_str());
    return 1;
  }
  std::string recorder = VIMO_BROWSER_RECORDER;
  if (!standins::registerBrowserRecorder(std::wstring(recorder.begin(), recorder.end()))) {
    fprintf(stderr, "cannot register the browser recorder\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
