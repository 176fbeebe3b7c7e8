// The host application's object model as far as the plug-in uses it. Slots the plug-in never
// calls are declared as placeholders so that the used ones sit at the host's slot numbers.
#pragma once
#include "plugin_interfaces.h"

// QueryInterface compares all 16 bytes, so one changed digit makes the query fail. Without
// IID_IApplication no exporter is found; without IID_IProjectAccess the model gets the default
// name.
inline constexpr GUID IID_IApplication = {
    0x58FF9736, 0x001F, 0x427D, {0xBF, 0xF1, 0x36, 0xD0, 0x30, 0x50, 0x5B, 0xCD}};
inline constexpr GUID IID_IPluginList = {
    0xB93843B0, 0x555C, 0x45C5, {0x99, 0xD6, 0xEE, 0xD8, 0x8A, 0x6D, 0xC7, 0xEB}};
inline constexpr GUID IID_IPluginEntry = {
    0x8FA9494C, 0x0EE8, 0x4505, {0xB8, 0xD2, 0xFC, 0x0C, 0x7C, 0x10, 0xDF, 0x3F}};
inline constexpr GUID IID_IProjectAccess = {
    0xCB4AF0E4, 0x71A9, 0x47D4, {0x82, 0x77, 0x3F, 0xF6, 0x91, 0x14, 0xC5, 0x7F}};
inline constexpr GUID IID_IProject = {
    0xEB309B01, 0xB8B4, 0x479E, {0xB6, 0xB0, 0xB3, 0x4A, 0x8F, 0xA2, 0x58, 0x89}};

// The number only makes the name unique. The slot itself follows from the order of declaration, so
// adding, removing or moving a line shifts every later method and calls land in the wrong host
// function.
#define VIMO_HOST_SLOT(n) virtual HRESULT STDMETHODCALLTYPE unusedSlot##n() = 0

// IUnknown fills slots 0 to 2, so the placeholders begin at 3; the fifteen from 3 to 17 put
// GetPlugins at 18.
struct IApplication : public IUnknown {
  VIMO_HOST_SLOT(3); VIMO_HOST_SLOT(4); VIMO_HOST_SLOT(5); VIMO_HOST_SLOT(6);
  VIMO_HOST_SLOT(7); VIMO_HOST_SLOT(8); VIMO_HOST_SLOT(9); VIMO_HOST_SLOT(10);
  VIMO_HOST_SLOT(11); VIMO_HOST_SLOT(12); VIMO_HOST_SLOT(13); VIMO_HOST_SLOT(14);
  VIMO_HOST_SLOT(15); VIMO_HOST_SLOT(16); VIMO_HOST_SLOT(17);
  // slot 18: the object that answers IPluginList
  virtual HRESULT STDMETHODCALLTYPE GetPlugins(IUnknown** list) = 0;
};

struct IPluginList : public IUnknown {
  VIMO_HOST_SLOT(3);
  // objExporterAt passes indexes from 0 to count - 1.
  virtual HRESULT STDMETHODCALLTYPE GetItem(INT32 index, IUnknown** item) = 0;  // slot 4
  virtual HRESULT STDMETHODCALLTYPE GetCount(INT32* count) = 0;                // slot 5
};

// Stands between a list item and the plug-in itself: GetPlugin hands out a plain IUnknown, which
// must still be queried for the export interface.
struct IPluginEntry : public IUnknown {
  VIMO_HOST_SLOT(3); VIMO_HOST_SLOT(4);
  virtual HRESULT STDMETHODCALLTYPE GetPlugin(IUnknown** plugin) = 0;  // slot 5
};

struct IProjectAccess : public IUnknown {
  VIMO_HOST_SLOT(3); VIMO_HOST_SLOT(4); VIMO_HOST_SLOT(5); VIMO_HOST_SLOT(6);
  VIMO_HOST_SLOT(7); VIMO_HOST_SLOT(8); VIMO_HOST_SLOT(9); VIMO_HOST_SLOT(10);
  virtual HRESULT STDMETHODCALLTYPE GetProject(IUnknown** project) = 0;  // slot 11
};

struct IProject : public IUnknown {
  VIMO_HOST_SLOT(3); VIMO_HOST_SLOT(4); VIMO_HOST_SLOT(5); VIMO_HOST_SLOT(6);
  VIMO_HOST_SLOT(7); VIMO_HOST_SLOT(8); VIMO_HOST_SLOT(9); VIMO_HOST_SLOT(10);
  VIMO_HOST_SLOT(11); VIMO_HOST_SLOT(12); VIMO_HOST_SLOT(13); VIMO_HOST_SLOT(14);
  VIMO_HOST_SLOT(15); VIMO_HOST_SLOT(16); VIMO_HOST_SLOT(17);
  // The caller owns the returned string and must free it; projectFilePath leaves that to
  // UniqueBstr.
  virtual HRESULT STDMETHODCALLTYPE GetFilePath(BSTR* path) = 0;  // slot 18
};

#undef VIMO_HOST_SLOT
