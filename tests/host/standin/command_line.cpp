/*
 * Turns the argument list into a RunPlan that holds the run options and the ModelSpec for the
 * object model. parseCommandLine walks the arguments once, left to right, and writes straight into
 * the plan; --entries hands its value to parseEntries, which rebuilds the plug-in list. Parsing
 * stops at the first argument it can't accept and reports it through the error string, so the plan
 * then keeps whatever was set before it.
 */
#include "command_line.h"

namespace standin {

const wchar_t kUsage[] =
    L"usage: pro100-standin [--plugins <folder>] [--project <path>] [--click]... [--shift]\n"
    L"         [--scene small|kitchen] [--entries <list>] [--count <n>] [--record <file>]\n"
    L"         [--no-application] [--no-plugins] [--no-project-access] [--project-fails]\n"
    L"         [--no-init] [--init-null] [--no-overwrite-prompt] [--no-options-form]\n"
    L"         [--form-ok-only] [--cancel-save] [--save-dialog classic|item]\n"
    L"       pro100-standin --write-scene <obj path> [--scene small|kitchen]\n";

std::vector<EntrySpec> defaultEntries() {
  // The last entry gets no id, because its loadedPlugin mark makes the list hand out the host's
  // plug-in object, which reports an id of its own.
  EntrySpec dxf{L"export.dxf"}, threeDs{L"export.3ds"}, obj{L"export.obj"}, self;
  obj.objExporter = true;
  self.loadedPlugin = true;
  return {dxf, threeDs, obj, self};
}

bool parseEntries(const std::wstring& list, std::vector<EntrySpec>& entries, std::wstring& error) {
  entries.clear();
  size_t start = 0;
  // The bound is inclusive so that an empty last token is still looked at: "obj," has size 4, the
  // second pass starts at 4, finds an empty token and fails as unknown. An empty list fails the
  // same way.
  while (start <= list.size()) {
    size_t comma = list.find(L',', start);
    std::wstring token = list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    // Tokens that only set a fault or the plug-in mark keep this id; the obj and module forms
    // replace the whole entry.
    EntrySpec entry{L"export.other"};
    if (token == L"obj") {
      entry = {L"export.obj"};
      entry.objExporter = true;
    } else if (token.rfind(L"obj:", 0) == 0) {
      entry = {token.substr(4)};
      entry.objExporter = true;
    } else if (token.rfind(L"module:", 0) == 0) {
      entry = {token.substr(7)};
    } else if (token == L"plugin") {
      entry.loadedPlugin = true;
    } else if (token == L"fail-item") {
      entry.fault = EntryFault::ItemFails;
    } else if (token == L"null-item") {
      entry.fault = EntryFault::NullItem;
    } else if (token == L"fail-entry") {
      entry.fault = EntryFault::EntryQiFails;
    } else if (token == L"fail-getplugin") {
      entry.fault = EntryFault::GetPluginFails;
    } else if (token == L"fail-export-qi") {
      entry.fault = EntryFault::ExportQiFails;
    } else if (token == L"fail-id") {
      entry.fault = EntryFault::IdFails;
    } else if (token == L"null-id") {
      entry.fault = EntryFault::NullId;
    } else {
      error = L"unknown plug-in list entry: " + token;
      return false;
    }
    entries.push_back(entry);
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return true;
}

bool parseCommandLine(const std::vector<std::wstring>& args, RunPlan& plan, std::wstring& error) {
  // The defaults go in first, so they stand unless an --entries option clears and refills the
  // list.
  plan.model.entries = defaultEntries();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    // Takes the next argument as the value of the current one and moves i past it, so the loop
    // doesn't read it as an option. Any text is taken, even one that starts with "--". After the
    // step `a` still names the option, since it refers to the element and not to the index.
    auto value = [&](std::wstring& out) {
      if (i + 1 >= args.size()) {
        error = a + L" needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::wstring v;
    if (a == L"--plugins") {
      if (!value(plan.pluginFolder)) return false;
    } else if (a == L"--project") {
      if (!value(plan.model.project.path)) return false;
    } else if (a == L"--click") {
      ++plan.clicks;
    } else if (a == L"--shift") {
      plan.shift = true;
    } else if (a == L"--scene") {
      if (!value(v)) return false;
      if (!parseSceneKind(v, plan.model.exporter.scene)) {
        error = L"unknown scene: " + v;
        return false;
      }
    } else if (a == L"--entries") {
      if (!value(v) || !parseEntries(v, plan.model.entries, error)) return false;
    } else if (a == L"--count") {
      if (!value(v)) return false;
      plan.model.countOverride = true;
      // _wtoi gives 0 for text that isn't a number. With the four default entries, --count 7 makes
      // GetCount say 7 while GetItem answers E_INVALIDARG for indexes 4 to 6.
      plan.model.count = _wtoi(v.c_str());
    } else if (a == L"--record") {
      if (!value(plan.model.exporter.recordFile)) return false;
    } else if (a == L"--no-application") {
      plan.model.applicationMissing = true;
    } else if (a == L"--no-plugins") {
      plan.model.getPluginsFails = true;
    } else if (a == L"--no-project-access") {
      plan.model.project.accessMissing = true;
    } else if (a == L"--project-fails") {
      plan.model.project.pathFails = true;
    } else if (a == L"--no-init") {
      plan.callInit = false;
    } else if (a == L"--init-null") {
      plan.initWithNull = true;
    } else if (a == L"--no-overwrite-prompt") {
      plan.model.exporter.overwritePrompt = false;
    } else if (a == L"--cancel-save") {
      plan.model.exporter.cancelSaveDialog = true;
    } else if (a == L"--save-dialog") {
      if (!value(v)) return false;
      if (v == L"classic") {
        plan.model.exporter.saveDialog = SaveDialogKind::Classic;
      } else if (v == L"item") {
        plan.model.exporter.saveDialog = SaveDialogKind::Item;
      } else {
        error = L"unknown Save dialog: " + v;
        return false;
      }
    } else if (a == L"--no-options-form") {
      plan.model.exporter.showOptionsForm = false;
    } else if (a == L"--form-ok-only") {
      // a form whose only way to confirm is an IDOK command
      plan.model.exporter.form.buttons = {{L"Отмена", 0, ButtonRole::Cancel}};
    } else if (a == L"--write-scene") {
      if (!value(plan.writeScenePath)) return false;
    } else {
      error = L"unknown option: " + a;
      return false;
    }
  }
  return true;
}

}  // namespace standin
