// pro100-standin: loads vimo.plg from a folder as the host does, offers it the host's object
// model and built-in OBJ exporter, clicks its command, and shuts it down. Prints one line per
// host call; exit code 0 when every call went as the host expects, 1 otherwise, 2 for a bad
// command line.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "host.h"
#include "responsiveness_probe.h"
#include "text_encoding.h"

namespace {

void say(const std::wstring& line) {
  std::string bytes = toUtf8(line) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

std::wstring hex(HRESULT hr) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Lets pending window messages through, as the host's idle loop would between calls.
void pumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// --close-in-delivery: once the plug-in's progress window shows, WM_CLOSE is posted to the main
// window (as the taskbar does to a disabled window), and the host takes its quit path from
// there, inside the plug-in's own message loop: Done, the last Release, FreeLibrary, and a quit
// message. Afterwards the program watches for 8 s whether the library goes (a plug-in that
// pinned itself stays), while whatever of the plug-in still runs finishes.
void closeWhenProgressShows(HWND mainWindow, HANDLE stop) {
  while (WaitForSingleObject(stop, 20) == WAIT_TIMEOUT) {
    HWND progress = FindWindowW(L"VimoProgressWindowClass", nullptr);
    if (progress && IsWindowVisible(progress)) {
      PostMessageW(mainWindow, WM_CLOSE, 0, 0);
      return;
    }
  }
}

int quitInsideTheDelivery(standin::Host& host, const standin::RunPlan& plan) {
  const std::wstring library = plan.pluginFolder + L"\\vimo.plg";
  bool quitOk = false;
  host.onClose([&] {
    HRESULT done = host.done();
    ULONG left = host.release();
    bool unloaded = host.unload();
    say(L"quit: Done " + hex(done) + L", Release " + std::to_wstring(left) +
        (unloaded ? L", FreeLibrary ok" : L", FreeLibrary failed"));
    quitOk = done == S_OK && left == 0 && unloaded;
    PostQuitMessage(0);
  });
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD watcherId = 0;
  struct Watch {
    HWND window;
    HANDLE stop;
  } watch{host.mainWindow(), stop};
  HANDLE watcher = CreateThread(nullptr, 0, [](void* p) -> DWORD {
    auto* w = static_cast<Watch*>(p);
    closeWhenProgressShows(w->window, w->stop);
    return 0;
  }, &watch, 0, &watcherId);
  HRESULT hr = host.click(false);
  const DWORD returnedAt = GetTickCount();
  say(L"Execute: " + hex(hr));
  SetEvent(stop);
  if (watcher) {
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
  }
  CloseHandle(stop);
  MSG quit;
  bool quitQueued = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
  say(quitQueued ? L"quit message passed on" : L"no quit message");
  DWORD waited = 0;
  while (GetModuleHandleW(library.c_str()) && waited < 8000) {
    Sleep(10);
    waited = GetTickCount() - returnedAt;
  }
  bool gone = !GetModuleHandleW(library.c_str());
  say(gone ? L"vimo.plg unloaded " + std::to_wstring(GetTickCount() - returnedAt) +
                 L" ms after Execute returned"
           : L"vimo.plg still loaded 8 s after Execute returned");
  return quitOk && quitQueued && hr == S_OK ? 0 : 1;
}

int runHost(const standin::RunPlan& plan, bool probe, bool closeInDelivery) {
  standin::Host host(plan.model);
  host.application().exportRecord().setFile(plan.model.exporter.recordFile);
  standin::LoadedPlugin loaded;
  std::wstring error;
  if (!host.load(plan.pluginFolder, loaded, error)) {
    say(L"load failed: " + error);
    return 1;
  }
  say(L"loaded " + plan.pluginFolder + L"\\vimo.plg");
  say(L"GetId: " + loaded.id);
  say(L"GetCaption: " + loaded.caption);
  bool ok = loaded.hasInit && loaded.hasDone;
  if (plan.callInit) {
    HRESULT hr = plan.initWithNull ? host.initWith(nullptr) : host.init();
    say(L"Init: " + hex(hr));
    ok = ok && hr == S_OK;
  }
  pumpMessages();
  if (closeInDelivery) return quitInsideTheDelivery(host, plan);
  {
    std::unique_ptr<standin::ResponsivenessProbe> watch;
    if (probe) watch = std::make_unique<standin::ResponsivenessProbe>(host.mainWindow());
    for (int i = 0; i < plan.clicks; ++i) {
      HRESULT hr = host.click(plan.shift);
      say(L"Execute: " + hex(hr));
      ok = ok && hr == S_OK;
      pumpMessages();
    }
    if (watch) say(L"longest unanswered wait: " + std::to_wstring(watch->longestWaitMs()) + L" ms");
  }
  HRESULT hr = host.done();
  say(L"Done: " + hex(hr));
  ok = ok && hr == S_OK;
  ULONG left = host.release();
  say(L"Release: " + std::to_wstring(left));
  ok = ok && left == 0;
  bool unloaded = host.unload();
  say(unloaded ? L"FreeLibrary: ok" : L"FreeLibrary: failed");
  return ok && unloaded ? 0 : 1;
}

std::wstring programFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path);
  return text.substr(0, text.find_last_of(L"\\/"));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  // --probe: the clicks are watched by the responsiveness probe, whose figure is printed
  auto probeArg = std::find(args.begin(), args.end(), L"--probe");
  bool probe = probeArg != args.end();
  if (probe) args.erase(probeArg);
  auto closeArg = std::find(args.begin(), args.end(), L"--close-in-delivery");
  bool closeInDelivery = closeArg != args.end();
  if (closeInDelivery) args.erase(closeArg);
  standin::RunPlan plan;
  std::wstring error;
  if (!standin::parseCommandLine(args, plan, error)) {
    say(error);
    say(standin::kUsage);
    return 2;
  }
  if (!plan.writeScenePath.empty()) {
    bool ok = standin::writeScene(plan.model.exporter.scene, plan.writeScenePath);
    say((ok ? L"wrote " : L"write failed ") + plan.writeScenePath);
    return ok ? 0 : 1;
  }
  // like the host itself: its plug-in folder lies under the program's own folder
  if (plan.pluginFolder.empty()) plan.pluginFolder = programFolder() + L"\\plugins\\vimo";
  return runHost(plan, probe, closeInDelivery);
}
