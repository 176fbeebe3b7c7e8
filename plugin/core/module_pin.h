// What keeps the plug-in's code mapped while something may still run it. No delay can show that
// another thread has left the code, so nothing here waits: once anything asynchronous may still
// call in, the library stays loaded for the rest of the process.
#pragma once
#include <windows.h>

// Pins the library this code is in for the rest of the process (GetModuleHandleExW with
// GET_MODULE_HANDLE_EX_FLAG_PIN); later calls do nothing. Called before a delivery starts a
// thread or a request whose callbacks may outlive the command.
void pinPluginModule();
bool pluginModulePinned();

// One reference to the library for one run of Execute: a host may unload the plug-in from a
// message that one of the command's own loops dispatches. At the end the reference goes when
// the host still holds a plug-in object (so the library is not unmapped under the return), and
// otherwise turns into the pin: the host has let go and may already have called FreeLibrary.
class CommandModuleHold {
 public:
  CommandModuleHold();
  ~CommandModuleHold();
  CommandModuleHold(const CommandModuleHold&) = delete;
  CommandModuleHold& operator=(const CommandModuleHold&) = delete;

 private:
  HMODULE module_ = nullptr;
};
