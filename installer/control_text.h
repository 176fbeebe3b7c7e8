// The whole text of a window or control.
#pragma once
#include <windows.h>

#include <string>

std::wstring readControlText(HWND control);
