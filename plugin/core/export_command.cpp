#include "export_command.h"

#include "log.h"
#include "plugin_object.h"

void runExportCommand(const VimoPlugin&) { writeLog(L"Execute clicked"); }
