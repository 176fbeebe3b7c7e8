/*
 * Finds windows of the current process and works them through window messages. The find functions
 * all run one EnumWindows search with a class name, a window to skip and an optional extra test;
 * waitForWindow repeats such a search until it succeeds or times out. BoxAnswerer builds on them
 * with a thread of its own that spots a message box, records it, presses the chosen button and
 * waits for the box to go. The list of recorded boxes is shared with other threads under a mutex.
 */
#include "window_driver.h"

namespace standin {
namespace {

// Carries the question into the EnumWindows callback and the answer back out, through the single
// LPARAM it allows.
struct Search {
  std::wstring className;
  HWND skip;
  std::function<bool(HWND)> accept;
  HWND found = nullptr;
};

// Returning TRUE goes on to the next window; FALSE ends the enumeration at the first match.
BOOL CALLBACK matchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (window == search->skip || !IsWindowVisible(window)) return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return TRUE;
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  // Window class names are case-insensitive in Windows, so the comparison is too.
  if (_wcsicmp(name, search->className.c_str()) != 0) return TRUE;
  if (search->accept && !search->accept(window)) return TRUE;
  search->found = window;
  return FALSE;
}

HWND findWindowWhere(const wchar_t* className, HWND skip, std::function<bool(HWND)> accept) {
  Search search{className, skip, std::move(accept)};
  // EnumWindows returns only after the last callback, so a pointer to a local is valid for the
  // whole search.
  EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool isFileDialog(HWND dialog) {
  // File dialogs and message boxes share the class "#32770"; the presence of either control id
  // tells them apart.
  return GetDlgItem(dialog, 1148) != nullptr || GetDlgItem(dialog, 1152) != nullptr;
}

}  // namespace

HWND waitForWindow(const std::function<HWND()>& find, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND window = find()) return window;
    // The unsigned difference stays right when the tick count wraps: start 0xFFFFFFF0 and now 0x10
    // give 32 ms. The time is checked after find(), so even a zero timeout looks once.
    if (GetTickCount() - start > timeoutMs) return nullptr;
    Sleep(20);
  }
}

HWND findOwnWindow(const wchar_t* className, HWND skip) {
  return findWindowWhere(className, skip, nullptr);
}

HWND findMessageBox() {
  return findWindowWhere(L"#32770", nullptr, [](HWND w) { return !isFileDialog(w); });
}

HWND findFileDialog() { return findWindowWhere(L"#32770", nullptr, isFileDialog); }

std::wstring windowText(HWND window) {
  int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  // GetWindowTextLengthW may report more than the real length, so the text is cut at the first
  // terminator, which also drops the extra character reserved above.
  text.resize(wcslen(text.c_str()));
  return text;
}

std::wstring messageBoxText(HWND box) {
  HWND text = GetDlgItem(box, kMessageBoxTextId);
  return text ? windowText(text) : std::wstring();
}

UINT messageBoxIcon(HWND box) {
  HWND child = nullptr;
  while ((child = FindWindowExW(box, child, L"Static", nullptr)) != nullptr) {
    auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    // The box's text is a Static as well, but has no icon; the search goes on to the next child.
    if (!icon) continue;
    // The system icons are shared, so loading one again gives the same handle and comparing
    // handles is enough.
    if (icon == LoadIconW(nullptr, IDI_WARNING)) return MB_ICONWARNING;
    if (icon == LoadIconW(nullptr, IDI_INFORMATION)) return MB_ICONINFORMATION;
    if (icon == LoadIconW(nullptr, IDI_ERROR)) return MB_ICONERROR;
    if (icon == LoadIconW(nullptr, IDI_QUESTION)) return MB_ICONQUESTION;
  }
  return 0;
}

bool pressDialogButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (!button) return false;
  return PostMessageW(button, BM_CLICK, 0, 0) != 0;
}

void setControlText(HWND control, const std::wstring& text) {
  SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void postKey(HWND window, UINT virtualKey) {
  UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  PostMessageW(window, WM_KEYDOWN, virtualKey, 1 | (LPARAM(scan) << 16));
  // Bit 0 is a repeat count of 1, the scan code starts at bit 16, and bits 30 and 31 mark a key
  // that was down and is now released. Scan code 0x1C gives 0x001C0001 for down and 0xC01C0001 for
  // up.
  PostMessageW(window, WM_KEYUP, virtualKey, 1 | (LPARAM(scan) << 16) | (LPARAM(3) << 30));
}

// The thread starts inside the initializer list. That works because thread_ is the last member
// declared, so the flag, the mutex and the list exist before run() uses them.
BoxAnswerer::BoxAnswerer(std::function<int(const SeenBox&)> choose)
    : choose_(std::move(choose)), thread_([this] { run(); }) {}

BoxAnswerer::~BoxAnswerer() {
  stop_ = true;
  thread_.join();
}

void BoxAnswerer::run() {
  while (!stop_) {
    HWND box = findMessageBox();
    if (!box) {
      Sleep(20);
      continue;
    }
    Sleep(50);  // let the box finish laying itself out
    SeenBox seen;
    seen.title = windowText(box);
    seen.text = messageBoxText(box);
    seen.icon = messageBoxIcon(box);
    seen.hasYesNo = GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO);
    seen.answered = choose_(seen);
    {
      // The box is recorded before its button is pressed, so once the code that showed it carries
      // on, seen() already holds it. A box that choose_ left alone is recorded too, with answered
      // 0.
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(seen);
    }
    if (seen.answered != 0) pressDialogButton(box, seen.answered);
    // one box is answered once: wait until it has gone before looking again
    while (!stop_ && IsWindow(box) && IsWindowVisible(box)) Sleep(20);
  }
}

std::vector<SeenBox> BoxAnswerer::seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

bool BoxAnswerer::waitForBoxes(size_t count, DWORD timeoutMs) const {
  DWORD start = GetTickCount();
  for (;;) {
    if (seen().size() >= count) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
}

int answerOk(const SeenBox& box) { return box.hasYesNo ? IDYES : IDOK; }

int answerNo(const SeenBox& box) { return box.hasYesNo ? IDNO : IDOK; }

}  // namespace standin
