// Reaching into the host's object model: its built-in OBJ exporter and the open project's name.
#pragma once
#include <string>

#include "host_interfaces.h"
#include "win_handles.h"

inline constexpr wchar_t kObjExporterId[] = L"export.obj";
inline constexpr wchar_t kDefaultModelName[] = L"PRO100_Проект";

// The host's "export.obj" module (identifier compared ignoring case), first match in list order,
// with one reference owned by the caller; empty when the host has none. Every other host object
// obtained on the way is released before it returns. Logs when the host lacks IApplication.
ComRef<IPro100ExportPlugin> findObjExporter(IUnknown* host);

// A file-name-safe name for the open project, taken from the stem of its file path; never empty
// (the default name stands in for a missing host, a new project or a name with nothing left).
std::wstring projectName(IUnknown* host);

// The open project's file path as the host gives it; empty for a new project or a failing host.
std::wstring projectFilePath(IUnknown* host);

// The rule projectName applies to the project's path, on its own.
std::wstring modelNameFromPath(const std::wstring& projectPath);
