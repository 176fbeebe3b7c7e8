// What a box of the exporter holds, as the worker sees it: its buttons (window buttons below it,
// or a task dialog's windowless ones) and its text, and the one way of pressing a button.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct BoxButton {
  int id = 0;             // IDOK, IDYES...; 0 when a windowless button's caption says nothing known
  HWND window = nullptr;  // null for a task dialog's windowless button
};

struct BoxReading {
  std::wstring title;
  std::wstring text;  // empty when the box's text could not be read
  std::vector<BoxButton> buttons;
  bool hasButton(int id) const;
};

// The first descendant of the window, in EnumChildWindows order, whose class name contains
// "BUTTON" (ignoring case) and that accept() takes; null when there is none.
HWND findButton(HWND window, const std::function<bool(HWND)>& accept);

// The box's title, text and buttons. The text is the classic message box's static control, else
// what Active Accessibility shows of the box (a task dialog's texts, windowed or not). A task
// dialog whose buttons are neither windows nor readable is taken to ask Yes or No.
// Needs COM on the calling thread.
BoxReading readBox(HWND box);

// Presses the box's button with that id: a click on its window, or for a windowless one the task
// dialog's own command. Never sends a task dialog command to a box without a DirectUIHWND
// child: other dialogs read that message range as commands of their own.
bool pressBoxButton(HWND box, const BoxReading& reading, int id);

// Whether a box's text names the file at path: its full path, its name, or its name without
// the extension (as Windows shows it with known extensions hidden), not as part of a longer name
// or of a path to another folder.
bool textNamesFile(const std::wstring& text, const std::wstring& path);
