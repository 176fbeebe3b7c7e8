// The worker that answers the host exporter's windows while its Execute runs on the UI thread:
// it types the target path into the Save dialog once the dialog has settled, confirms it only
// when the path reads back exactly, answers its overwrite question about that file, turns down
// any other box of the dialog, answers Yes boxes that come after it and confirms the options form.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "win_handles.h"

// How the worker left the Save dialog, for the command to tell the user.
enum class SaveDialogEnd {
  Untouched,     // never confirmed by the worker: the user's own answer, or no dialog
  Confirmed,     // the typed path read back exactly and the dialog was confirmed
  PathNotTaken,  // the path did not read back: the dialog was cancelled
  BoxShown,      // the dialog showed a box other than the overwrite question about the typed
                 // file: it was turned down and the dialog cancelled (saveDialogText)
};

struct AutoConfirmTask {
  std::wstring objPath;         // typed into the Save dialog
  bool confirmOptions = true;   // press the options form's confirm button
  std::atomic<bool> stop{false};
  // set by the worker; saveDialogText is written once, before BoxShown is stored, and never again
  std::atomic<SaveDialogEnd> saveDialogEnd{SaveDialogEnd::Untouched};
  std::wstring saveDialogText;  // the text of the box the Save dialog showed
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

// Presses the first confirm button among the window's descendants, or posts the window an IDOK
// command when it has none.
void clickConfirmButton(HWND window);
