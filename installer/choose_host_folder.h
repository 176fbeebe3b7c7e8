// The Browse button: the shell's folder browser; the chosen folder replaces the folder field.
#pragma once
#include <windows.h>

void chooseHostFolder(HWND owner);
