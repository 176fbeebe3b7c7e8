// The stand-in host's command line, parsed into what the program is to do.
#pragma once
#include <string>
#include <vector>

#include "object_model.h"

namespace standin {

struct RunPlan {
  std::wstring pluginFolder;
  ModelSpec model;
  int clicks = 0;
  bool shift = false;
  bool callInit = true;
  bool initWithNull = false;
  std::wstring writeScenePath;  // only write the scene there and stop
};

// The model's plug-in list when the command line names none: two other exporters, the OBJ
// exporter and the loaded plug-in.
std::vector<EntrySpec> defaultEntries();

// One entry per comma-separated token: obj, obj:<ID>, module:<id>, plugin, fail-item,
// null-item, fail-entry, fail-getplugin, fail-export-qi, fail-id, null-id.
bool parseEntries(const std::wstring& list, std::vector<EntrySpec>& entries, std::wstring& error);

// False with a message for anything it does not understand.
bool parseCommandLine(const std::vector<std::wstring>& args, RunPlan& plan, std::wstring& error);

extern const wchar_t kUsage[];

}  // namespace standin
