// One reference to the plug-in's own library while an object lives. A host may unload the
// plug-in from inside a message that the plug-in's own loop dispatches; the pin keeps the code
// that is still running mapped until the holder is done.
#pragma once
#include <windows.h>

class ModulePin {
 public:
  ModulePin();
  // Lets the reference go from a thread of its own a moment later: if it is the last one,
  // releasing it here would unmap the code that the holder is about to return through.
  ~ModulePin();
  ModulePin(const ModulePin&) = delete;
  ModulePin& operator=(const ModulePin&) = delete;

 private:
  HMODULE module_ = nullptr;
};
