/*
 * Walks the host's COM objects to fetch its OBJ exporter and the open project's path, and turns
 * that path into a name usable for files. Both walks alternate between asking an object for an
 * interface and calling a getter on it, and give an empty result as soon as a step fails. Objects
 * obtained on the way are held by ComRef, so an early return releases them, while the out value of
 * a failed call is detached and left alone.
 */
#include "host_model.h"

#include "log.h"

namespace {

// Any success code passes, S_FALSE included, but only together with a pointer, so callers can use
// the result without a further null test.
bool succeeded(HRESULT hr, const void* out) { return hr >= 0 && out != nullptr; }

// QueryInterface that counts a null result as a failure.
template <class T>
ComRef<T> query(IUnknown* object, REFIID iid) {
  ComRef<T> result;
  if (!object) return result;
  HRESULT hr = object->QueryInterface(iid, result.putVoid());
  if (!succeeded(hr, result.get())) result.detach();  // a failing call's out value is not ours
  return result;
}

bool isObjExporterId(IPro100ExportPlugin* plugin) {
  UniqueBstr id;
  HRESULT hr = plugin->GetId(id.put());
  if (!succeeded(hr, id.get())) return false;
  std::wstring text = id.text();
  return _wcsicmp(text.c_str(), kObjExporterId) == 0;
}

// The exporter behind one list entry when it is the OBJ exporter; everything else is released.
ComRef<IPro100ExportPlugin> objExporterAt(IPluginList* list, INT32 index) {
  // An entry that fails at any step counts as no match, so one unusual plug-in does not end the
  // search for the others.
  ComRef<IUnknown> item;
  HRESULT hr = list->GetItem(index, item.put());
  if (!succeeded(hr, item.get())) { item.detach(); return {}; }
  ComRef<IPluginEntry> entry = query<IPluginEntry>(item.get(), IID_IPluginEntry);
  if (!entry) return {};
  ComRef<IUnknown> pluginObject;
  hr = entry->GetPlugin(pluginObject.put());
  if (!succeeded(hr, pluginObject.get())) { pluginObject.detach(); return {}; }
  ComRef<IPro100ExportPlugin> exporter =
      query<IPro100ExportPlugin>(pluginObject.get(), IID_IPro100ExportPlugin);
  if (!exporter || !isObjExporterId(exporter.get())) return {};
  return exporter;
}

bool isForbiddenInName(wchar_t c) {
  // Windows forbids the control characters 0 to 31 in file names, as well as the ones listed
  // below.
  if (c < 32) return true;
  switch (c) {
    case L'"': case L'*': case L'/': case L':': case L'<':
    case L'>': case L'?': case L'\\': case L'|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::wstring projectFilePath(IUnknown* host) {
  ComRef<IProjectAccess> access = query<IProjectAccess>(host, IID_IProjectAccess);
  if (!access) return {};
  ComRef<IUnknown> projectObject;
  HRESULT hr = access->GetProject(projectObject.put());
  if (!succeeded(hr, projectObject.get())) { projectObject.detach(); return {}; }
  ComRef<IProject> project = query<IProject>(projectObject.get(), IID_IProject);
  if (!project) return {};
  UniqueBstr path;
  hr = project->GetFilePath(path.put());
  // Only the code is tested here: unlike the objects above, a null path with a success code is not
  // treated as a failed call.
  if (hr < 0) return {};
  return path.text();
}

ComRef<IPro100ExportPlugin> findObjExporter(IUnknown* host) {
  ComRef<IApplication> application = query<IApplication>(host, IID_IApplication);
  if (!application) {
    writeLog(L"ERROR: QI IID_IApplication failed");
    return {};
  }
  ComRef<IUnknown> pluginsObject;
  HRESULT hr = application->GetPlugins(pluginsObject.put());
  if (!succeeded(hr, pluginsObject.get())) { pluginsObject.detach(); return {}; }
  ComRef<IPluginList> list = query<IPluginList>(pluginsObject.get(), IID_IPluginList);
  if (!list) return {};
  INT32 count = 0;
  if (list->GetCount(&count) < 0 || count < 1) return {};

  ComRef<IPro100ExportPlugin> match;
  for (INT32 index = 0; index < count && !match; ++index) match = objExporterAt(list.get(), index);
  // release order: the list, the object it came from, the application
  list.reset();
  pluginsObject.reset();
  application.reset();
  return match;
}

std::wstring modelNameFromPath(const std::wstring& projectPath) {
  if (projectPath.empty()) return kDefaultModelName;
  size_t slash = projectPath.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? projectPath : projectPath.substr(slash + 1);
  // Only the last extension goes: C:\Work\Kitchen.v2 .pro becomes "Kitchen.v2 " here and
  // "Kitchen.v2" after the trimming below.
  size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  for (wchar_t& c : name) {
    if (isForbiddenInName(c)) c = L'_';
  }
  // Trimmed after the extension is cut, since the cut can expose a dot or space at the end.
  // Windows would drop these from the folder's name, which would then differ from the name used
  // here.
  size_t end = name.find_last_not_of(L" .");
  name.resize(end == std::wstring::npos ? 0 : end + 1);
  // Only spaces are removed at the front; a leading dot is allowed and stays.
  size_t begin = name.find_first_not_of(L' ');
  name.erase(0, begin == std::wstring::npos ? name.size() : begin);
  // A file called just ".pro" has nothing left by now and gets the default name.
  return name.empty() ? std::wstring(kDefaultModelName) : name;
}

std::wstring projectName(IUnknown* host) {
  if (!host) return kDefaultModelName;
  return modelNameFromPath(projectFilePath(host));
}
