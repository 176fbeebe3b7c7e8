// The font of the plug-in's own windows (the settings dialog, the progress window).
#pragma once
#include <windows.h>

// height as CreateFontW takes it: negative for the character height in pixels.
inline HFONT createWindowFont(int height, int weight) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FF_SWISS,
                     L"Segoe UI");
}
