// The host's side of the plug-in contract as bare numbers: each interface's identifier as the
// host publishes it, and the slot of each method in that interface's function table, counted
// from 0. Written down from the host's tables, not from the product's interface declarations,
// so that a method declared in the wrong place there is called in the wrong place here.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>

namespace raw {

// Interface identifiers, in the host's own spelling.
inline constexpr wchar_t kIUnknown[] = L"{00000000-0000-0000-C000-000000000046}";
inline constexpr wchar_t kIPro100Plugin[] = L"{E987C0B2-5651-4B1B-9837-B695AF8E1D22}";
inline constexpr wchar_t kIPro100ExportPlugin[] = L"{9CAD3FED-94FE-4AC6-A990-6C60496768FD}";
inline constexpr wchar_t kIPro100InitPlugin[] = L"{6F0F1740-5872-4AE9-9C33-9BA6A67E4C14}";
inline constexpr wchar_t kIPro100DonePlugin[] = L"{B4DEE719-24E8-4FEB-87B9-A18B9FB5385A}";
inline constexpr wchar_t kIApplication[] = L"{58FF9736-001F-427D-BFF1-36D030505BCD}";
inline constexpr wchar_t kIPluginList[] = L"{B93843B0-555C-45C5-99D6-EED88A6DC7EB}";
inline constexpr wchar_t kIPluginEntry[] = L"{8FA9494C-0EE8-4505-B8D2-FC0C7C10DF3F}";
inline constexpr wchar_t kIProjectAccess[] = L"{CB4AF0E4-71A9-47D4-8277-3FF69114C57F}";
inline constexpr wchar_t kIProject[] = L"{EB309B01-B8B4-479E-B6B0-B34A8FA25889}";

// Slots. Every table starts with the three of IUnknown.
inline constexpr int kQueryInterface = 0, kAddRef = 1, kRelease = 2;
// every plug-in interface: export, init and done
inline constexpr int kGetId = 3;
// the export interface
inline constexpr int kGetCaption = 4, kExecute = 5;
// the init interface and the done interface, each in its own table
inline constexpr int kInit = 4, kDone = 4;
// the host's interfaces
inline constexpr int kGetPlugins = 18;             // application
inline constexpr int kGetItem = 4, kGetCount = 5;  // plug-in list
inline constexpr int kGetPlugin = 5;               // plug-in entry
inline constexpr int kGetProject = 11;             // project access
inline constexpr int kGetFilePath = 18;            // project

inline GUID iid(const wchar_t* text) {
  GUID id = {};
  CLSIDFromString(text, &id);
  return id;
}

// Calls the method in the given slot of the object's function table.
template <class Result, class... Args>
Result call(void* object, int slot, Args... args) {
  using Method = Result(STDMETHODCALLTYPE*)(void*, Args...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<Method>(table[slot])(object, args...);
}

inline HRESULT query(void* object, const wchar_t* iidText, void** out) {
  const GUID id = iid(iidText);
  return call<HRESULT>(object, kQueryInterface, &id, out);
}
inline ULONG addRef(void* object) { return call<ULONG>(object, kAddRef); }
inline ULONG release(void* object) { return call<ULONG>(object, kRelease); }

// Calls a method that hands out a BSTR; its text, the BSTR freed. "<failed>" when the
// method fails, "<null>" for a null string.
inline std::wstring bstrFrom(void* object, int slot) {
  BSTR text = nullptr;
  if (call<HRESULT>(object, slot, &text) < 0) return L"<failed>";
  if (!text) return L"<null>";
  std::wstring result(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

}  // namespace raw
