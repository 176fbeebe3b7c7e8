// The worker that answers the host exporter's windows while its Execute runs on the UI thread:
// it types the target path into the Save dialog, answers its overwrite question, answers Yes
// boxes that come after it and confirms the options form.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "win_handles.h"

struct AutoConfirmTask {
  std::wstring objPath;         // typed into the Save dialog
  bool confirmOptions = true;   // press the options form's confirm button
  std::atomic<bool> stop{false};
  // set by the worker: the Save dialog offered to replace a file other than objPath, the worker
  // answered No and cancelled the dialog
  std::atomic<bool> otherFileRefused{false};
  // the worker's clock; only tests replace it
  DWORD(WINAPI* tickCount)() = GetTickCount;
};

// Thread routine. The parameter is a heap-allocated std::shared_ptr<AutoConfirmTask> that the
// worker adopts and frees when it ends, so the task outlives any caller that stops waiting.
// Always returns 0.
DWORD WINAPI autoConfirmThread(LPVOID param);

// Starts autoConfirmThread on a shared reference to the task. An invalid handle when the thread
// could not be created (the reference it would have held is released again).
UniqueHandle startAutoConfirmWorker(const std::shared_ptr<AutoConfirmTask>& task);

// The first visible top-level window of this process with the class (ignoring case), in z-order,
// other than skip; null when there is none.
HWND findProcessWindow(const wchar_t* className, HWND skip);

// The first visible Edit among the dialog's descendants whose parent is a ComboBox; or null.
HWND findComboEdit(HWND dialog);

// A visible, enabled button-like control that is the window's OK, by id 1 or by caption.
bool isConfirmButton(HWND child);

// Whether a click waits until the window's thread has handled it.
enum class ClickWait { UntilHandled, NoWait };

// Presses the first confirm button among the window's descendants, or posts the window an IDOK
// command when it has none. NoWait posts the click instead of sending it: the Save dialog's
// confirm button opens the overwrite question inside its click, and a worker waiting for that
// click to end could never answer the question. The button pressed, or null.
HWND clickConfirmButton(HWND window, ClickWait wait = ClickWait::UntilHandled);
