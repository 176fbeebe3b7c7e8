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

int runHost(const standin::RunPlan& plan, bool probe) {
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
  return runHost(plan, probe);
}
