// The built vimo.plg's window classes, in a program of their own: the host stand-in loads the
// library, a click with Shift (the settings dialog) and a push to a bridge that is not there
// (the progress window's classes, registered before the push starts) register them, and once
// the library is unloaded none of them is left. A program of its own, so that the export
// tests' process holds only the plug-in's code it links.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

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

TEST(PluginWindowClasses, GoWhenTheLibraryIsUnloaded) {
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
  ModelSpec model;
  model.entries = defaultEntries();
  model.project.path = L"C:\\Проекты\\Кухня.pro";

  HMODULE loadedAt = nullptr;
  bool dialogShown = false;
  std::vector<SeenBox> boxes;
  {
    Host host(model);
    LoadedPlugin loaded;
    std::wstring error;
    ASSERT_TRUE(host.load(plugins.path(), loaded, error)) << toUtf8(error);
    loadedAt = GetModuleHandleW(library.c_str());
    host.init();
    std::thread hand([&] {
      HWND dialog = waitForWindow([] { return findOwnWindow(kSettingsDialogClass); }, 20000);
      dialogShown = dialog != nullptr;
      if (dialog) pressDialogButton(dialog, IDCANCEL);
    });
    host.click(true);
    hand.join();
    {
      BoxAnswerer answerer(answerOk);  // the box that names the export folder
      host.click(false);
      boxes = answerer.seen();
    }
    for (const wchar_t* name : kPluginClasses) {
      EXPECT_TRUE(classRegistered(loadedAt, name)) << toUtf8(name) << " registered while loaded";
    }
    host.done();
    EXPECT_EQ(host.release(), 0u);
    EXPECT_TRUE(host.unload());
  }
  ASSERT_TRUE(dialogShown);
  EXPECT_EQ(boxes.size(), 1u);
  // a delivering thread may hold the library a moment longer
  DWORD start = GetTickCount();
  while (GetModuleHandleW(library.c_str()) && GetTickCount() - start < 5000) Sleep(20);
  EXPECT_FALSE(GetModuleHandleW(library.c_str()));
  for (const wchar_t* name : kPluginClasses) {
    EXPECT_FALSE(classRegistered(loadedAt, name)) << toUtf8(name) << " outlived the library";
  }
}

}  // namespace
