// Test-side hands: find this process's dialogs and message boxes and answer them as a user
// would, from a thread other than the one that shows them.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

inline constexpr int kMessageBoxTextId = 0xFFFF;

// Polls find() every 20 ms until it gives a window or the time runs out.
HWND waitForWindow(const std::function<HWND()>& find, DWORD timeoutMs);

// A visible top-level window of this process with the class, other than skip.
HWND findOwnWindow(const wchar_t* className, HWND skip = nullptr);
// A visible "#32770" of this process that is not a file dialog: a message box.
HWND findMessageBox();
// A visible common file dialog of this process.
HWND findFileDialog();

std::wstring windowText(HWND window);
std::wstring messageBoxText(HWND box);
// Which icon a message box shows: MB_ICONWARNING, MB_ICONINFORMATION, MB_ICONERROR,
// MB_ICONQUESTION, or 0.
UINT messageBoxIcon(HWND box);

// Clicks a dialog's control by id without waiting for what the click starts.
bool pressDialogButton(HWND dialog, int id);
// Types into a control (WM_SETTEXT).
void setControlText(HWND control, const std::wstring& text);
// Posts a key press (down and up) to a window, as the keyboard would deliver it.
void postKey(HWND window, UINT virtualKey);

struct SeenBox {
  std::wstring title;
  std::wstring text;
  UINT icon = 0;
  bool hasYesNo = false;
  int answered = 0;
};

// Answers every message box of the process while it lives: choose() picks the button id
// (0 leaves the box to someone else).
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::function<int(const SeenBox&)> choose);
  ~BoxAnswerer();
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

  std::vector<SeenBox> seen() const;
  // Waits until `count` boxes were answered or the time runs out.
  bool waitForBoxes(size_t count, DWORD timeoutMs) const;

 private:
  void run();

  std::function<int(const SeenBox&)> choose_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<SeenBox> seen_;
  std::thread thread_;
};

// Answer OK (or Yes where there is no OK) to every box.
int answerOk(const SeenBox& box);
// Answer No to every question, OK to every other box.
int answerNo(const SeenBox& box);

}  // namespace standin
