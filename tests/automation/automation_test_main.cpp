// The plug-in code is linked into this program, so its folder is the plug-in folder.
#include <gtest/gtest.h>
#include <windows.h>

#include "module_handle.h"

int main(int argc, char** argv) {
  setPluginModule(GetModuleHandleW(nullptr));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
