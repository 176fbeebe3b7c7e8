// vimo-setup.exe: puts the VIMO plug-in into an installed PRO100 7 and takes it out again.
// The command line is ignored.
#include <windows.h>
#include <objbase.h>

#include "main_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  // the folder browser's new dialog style needs COM on this thread
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  registerMainWindowClass(instance);
  HWND window = createMainWindow(instance);
  if (window) {
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  CoUninitialize();
  return 0;
}
