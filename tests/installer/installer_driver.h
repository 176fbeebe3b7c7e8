// Drives a running vimo-setup.exe from outside, the way a user would, through real window
// messages: finds its window, types into its fields, presses its buttons and answers its
// message boxes. Clicks are posted, so the installer's modal boxes never block the test.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include "win_handles.h"

// A message box (or other dialog) that the installer shows, owned by its main window.
struct SeenBox {
  HWND window = nullptr;
  std::wstring title;
  std::wstring text;  // the message, for a message box
  bool hasButton(int id) const;
};

// How the program is started: as a double click starts it (an administrator's limited token;
// Wine starts every program with the elevated one), or elevated.
enum class Elevation { limited, elevated };

class InstallerDriver {
 public:
  // Starts the program and waits for its main window; main() is null when none appeared.
  explicit InstallerDriver(const std::wstring& exePath, Elevation elevation = Elevation::limited);
  ~InstallerDriver();
  InstallerDriver(const InstallerDriver&) = delete;
  InstallerDriver& operator=(const InstallerDriver&) = delete;

  HWND main() const { return main_; }
  HWND control(int id) const { return GetDlgItem(main_, id); }
  std::wstring text(HWND window) const;
  std::wstring text(int id) const { return text(control(id)); }
  void setText(int id, const std::wstring& text) const;
  void click(int id) const;

  // The next dialog owned by the main window, or nothing within the time.
  std::optional<SeenBox> waitForBox(DWORD timeoutMs = 15000) const;
  // The dialog currently owned by the main window, if any.
  std::optional<SeenBox> currentBox() const;
  // Presses a button of the box and waits until the box has gone and the installer's thread
  // takes messages again, so whatever the operation does next has been done or shown.
  void answer(const SeenBox& box, int buttonId) const;
  // Waits until the installer's thread takes messages again.
  void settle() const;

  // Closes the window as the title bar's close button does; the process's exit code, or
  // STILL_ACTIVE when it did not end.
  DWORD close();

 private:
  UniqueHandle process_;
  DWORD processId_ = 0;
  HWND main_ = nullptr;
};
