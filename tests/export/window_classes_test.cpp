// The built vimo.plg's window classes and its unload, in a program of their own: the host
// stand-in loads the library; a click with Shift (the settings dialog) registers a class that
// goes when the command ends, and a library that never delivered unloads whole; a push to a
// bridge that is not there pins the library, which then stays with its classes. A program of
// its own, so that the export tests' process holds only the plug-in's code it links.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <thread>
#include <vector>

#include "account_files.h"
#include "command_line.h"
#include "export_support.h"
#include "host.h"
#include "progress_window.h"
#include "scratch.h"
#include "settings_dialog.h"
#include "text_encoding.h"
#include "window_driver.h"

using namespace standin;

namespace {

const wchar_t* const kPluginClasses[] = {kProgressWindowClass, kProgressBarClass,
                                         kSettingsDialogClass};

bool classRegistered(HINSTANCE instance, const wchar_t* name) {
  WNDCLASSEXW info = {};
  info.cbSize = sizeof info;
  return GetClassInfoExW(instance, name, &info) != 0;
}

struct Loaded {
  HMODULE at = nullptr;
  bool dialogShown = false;
  std::vector<SeenBox> boxes;
  bool unloadCallOk = false;
};

// Loads the library in the stand-in host, clicks once with Shift (the settings dialog, cancelled)
// and, with push, once more (a push to a bridge that is not there, which registers the progress
// window's classes before it starts), checks which classes are registered before the host lets
// go, then Done, the last Release and FreeLibrary.
Loaded clickAndUnload(const std::wstring& plugins, bool push,
                      const std::vector<const wchar_t*>& registeredBeforeUnload) {
  Loaded out;
  ModelSpec model;
  model.entries = defaultEntries();
  model.project.path = L"C:\\Проекты\\Кухня.pro";
  Host host(model);
  LoadedPlugin loaded;
  std::wstring error;
  EXPECT_TRUE(host.load(plugins, loaded, error)) << toUtf8(error);
  out.at = GetModuleHandleW((plugins + L"\\vimo.plg").c_str());
  host.init();
  std::thread hand([&] {
    HWND dialog = waitForWindow([] { return findOwnWindow(kSettingsDialogClass); }, 20000);
    out.dialogShown = dialog != nullptr;
    if (dialog) pressDialogButton(dialog, IDCANCEL);
  });
  host.click(true);
  hand.join();
  if (push) {
    BoxAnswerer answerer(answerOk);  // the box that names the export folder
    host.click(false);
    out.boxes = answerer.seen();
  }
  for (const wchar_t* name : kPluginClasses) {
    const bool expected = std::find_if(registeredBeforeUnload.begin(), registeredBeforeUnload.end(),
                                       [&](const wchar_t* n) { return wcscmp(n, name) == 0; }) !=
                          registeredBeforeUnload.end();
    EXPECT_EQ(classRegistered(out.at, name), expected) << toUtf8(name) << " after the commands";
  }
  host.done();
  EXPECT_EQ(host.release(), 0u);
  out.unloadCallOk = host.unload();
  return out;
}

// In this order, in one process: a library that never delivered goes whole; one that delivered
// has pinned itself, and keeps its classes with its code.
TEST(PluginWindowClasses, GoAtTheCommandsEndUntilADeliveryPinsTheLibrary) {
  std::wstring dist = wineView(VIMO_DIST_DIR);
  ScratchFolder plugins(L"vimo-classes"), exports(L"vimo-classes-out");
  const std::wstring library = plugins / L"vimo.plg";
  ASSERT_TRUE(CopyFileW((dist + L"\\vimo.plg").c_str(), library.c_str(), FALSE));
  // a bridge address where nothing listens, and no bridge script to start instead
  std::wstring ini = L"[service]\r\nurl=http://127.0.0.1:";
  ini += std::to_wstring(unusedPort());
  ini += L"\r\nbridge_script=\r\n[export]\r\noutput_root=" + exports.path() + L"\r\n";
  removeAccountFiles();  // the machine file below is all the plug-in reads
  ASSERT_TRUE(writeIni(plugins / L"vimo.ini", ini));

  // the settings dialog alone: its class went when its command ended, on the UI thread
  Loaded settingsOnly = clickAndUnload(plugins.path(), false, {});
  EXPECT_TRUE(settingsOnly.dialogShown);
  EXPECT_TRUE(settingsOnly.unloadCallOk);
  EXPECT_FALSE(GetModuleHandleW(library.c_str())) << "a host that never delivered unloads it";
  for (const wchar_t* name : kPluginClasses) {
    EXPECT_FALSE(classRegistered(settingsOnly.at, name)) << toUtf8(name) << " outlived the library";
  }

  // a delivery: the library stays for the rest of the process, and so do its classes
  Loaded delivered = clickAndUnload(plugins.path(), true,
                                    {kProgressWindowClass, kProgressBarClass});
  EXPECT_TRUE(delivered.dialogShown);
  EXPECT_EQ(delivered.boxes.size(), 1u);
  EXPECT_TRUE(delivered.unloadCallOk);
  EXPECT_TRUE(GetModuleHandleW(library.c_str())) << "pinned by the delivery";
  EXPECT_TRUE(classRegistered(delivered.at, kProgressWindowClass));
}

}  // namespace
