// The host's plug-in interfaces, as the host defines them: COM-style tables whose slots count
// from 0 with QueryInterface, AddRef and Release first. The IIDs and slot order are the host's.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <oleauto.h>

inline constexpr GUID IID_IPro100Plugin = {
    0xE987C0B2, 0x5651, 0x4B1B, {0x98, 0x37, 0xB6, 0x95, 0xAF, 0x8E, 0x1D, 0x22}};
inline constexpr GUID IID_IPro100ExportPlugin = {
    0x9CAD3FED, 0x94FE, 0x4AC6, {0xA9, 0x90, 0x6C, 0x60, 0x49, 0x67, 0x68, 0xFD}};
inline constexpr GUID IID_IPro100InitPlugin = {
    0x6F0F1740, 0x5872, 0x4AE9, {0x9C, 0x33, 0x9B, 0xA6, 0xA6, 0x7E, 0x4C, 0x14}};
inline constexpr GUID IID_IPro100DonePlugin = {
    0xB4DEE719, 0x24E8, 0x4FEB, {0x87, 0xB9, 0xA1, 0x8B, 0x9F, 0xB5, 0x38, 0x5A}};

// slot 3
struct IPro100Plugin : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetId(BSTR* id) = 0;
};

// slots 4, 5
struct IPro100ExportPlugin : public IPro100Plugin {
  virtual HRESULT STDMETHODCALLTYPE GetCaption(BSTR* caption) = 0;
  virtual HRESULT STDMETHODCALLTYPE Execute() = 0;
};

// slot 4; the application object may be null
struct IPro100InitPlugin : public IPro100Plugin {
  virtual HRESULT STDMETHODCALLTYPE Init(IUnknown* application) = 0;
};

// slot 4
struct IPro100DonePlugin : public IPro100Plugin {
  virtual HRESULT STDMETHODCALLTYPE Done() = 0;
};

// The factory the host looks up by name in vimo.plg.
using CreateObjectFn = void(__stdcall*)(IUnknown** object);
