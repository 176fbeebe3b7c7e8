/*
 * Takes a dialog apart with plain window calls first, and walks its accessibility tree only when
 * the text or the buttons are still missing. The result is a snapshot, from which pressBoxButton
 * later picks a button by command id: an entry with a window is clicked, one without is pressed
 * through a message to the dialog. Matching a file name against the text is separate string work,
 * done on lowercased copies. Nothing is remembered between calls.
 */
#include "box_reading.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>

#include "win_handles.h"

namespace {

constexpr int kMessageBoxTextId = 0xFFFF;  // the static control of a classic message box
// a box is small; these only bound a broken accessibility tree
constexpr int kMaxDepth = 8;
// Counted over one whole walk, while kMaxChildren cuts each parent's list: of 100 children the
// first 64 are looked at.
constexpr int kMaxElements = 400;
constexpr long kMaxChildren = 64;

std::wstring upperText(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring lowerText(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring className(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

bool isButtonClass(HWND window) { return upperText(className(window)).find(L"BUTTON") != std::wstring::npos; }

// Text beyond 1023 characters is cut off, so a file name further on is not seen by textNamesFile.
std::wstring windowText(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return buffer;
}

// Borrows the caller's function by address, which is enough because EnumChildWindows returns only
// after its last callback.
struct ButtonFind {
  const std::function<bool(HWND)>* accept;
  HWND found;
};

BOOL CALLBACK matchButton(HWND child, LPARAM param) {
  auto* find = reinterpret_cast<ButtonFind*>(param);
  if (!isButtonClass(child) || !(*find->accept)(child)) return TRUE;
  find->found = child;
  return FALSE;
}

// A windowless button tells only its caption; a task dialog's common buttons carry these.
int idOfCaption(std::wstring caption) {
  // "&Yes" becomes "YES" and gives IDYES; the table therefore holds capitals without ampersands.
  caption = upperText(caption);
  std::erase(caption, L'&');
  struct Known {
    const wchar_t* caption;
    int id;
  };
  // The two OK entries differ: one is in Latin letters, the other in Cyrillic ones that look the
  // same.
  static const Known known[] = {{L"OK", IDOK},          {L"ОК", IDOK},           {L"ДА", IDYES},
                                {L"YES", IDYES},        {L"НЕТ", IDNO},          {L"NO", IDNO},
                                {L"ОТМЕНА", IDCANCEL},  {L"CANCEL", IDCANCEL},   {L"ЗАКРЫТЬ", IDCLOSE},
                                {L"CLOSE", IDCLOSE},    {L"ПОВТОРИТЬ", IDRETRY}, {L"RETRY", IDRETRY}};
  for (const Known& k : known) {
    if (caption == k.caption) return k.id;
  }
  return 0;
}

VARIANT childId(long id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

// A failed call or a role that is not a number gives 0, which element() takes for neither text nor
// button.
long roleOf(IAccessible* acc, long id) {
  VARIANT role;
  VariantInit(&role);
  if (acc->get_accRole(childId(id), &role) < 0) return 0;
  long value = role.vt == VT_I4 ? role.lVal : 0;
  VariantClear(&role);
  return value;
}

std::wstring nameOf(IAccessible* acc, long id) {
  UniqueBstr name;
  // S_FALSE is a success code that means there is no name, so a test for failure alone would not
  // do.
  if (acc->get_accName(childId(id), name.put()) != S_OK) return {};
  return name.text();
}

// The texts and windowless buttons below a box, as Active Accessibility shows them. Child
// windows are read as windows (a Static's name, a container's children); buttons that are
// windows are left to the window search.
class AccessibleWalk {
 public:
  std::vector<std::wstring> texts;
  std::vector<BoxButton> buttons;

  void window(HWND window, int depth) {
    ComRef<IAccessible> client;
    if (AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible), client.putVoid()) < 0 ||
        !client) {
      return;
    }
    children(client.get(), window, depth);
  }

 private:
  void children(IAccessible* parent, HWND parentWindow, int depth) {
    if (depth > kMaxDepth) return;
    long count = 0;
    if (parent->get_accChildCount(&count) < 0 || count <= 0) return;
    std::vector<VARIANT> kids(static_cast<size_t>(std::min(count, kMaxChildren)));
    long got = 0;
    if (AccessibleChildren(parent, 0, static_cast<long>(kids.size()), kids.data(), &got) < 0) return;
    for (long i = 0; i < got; ++i) {
      VARIANT& kid = kids[static_cast<size_t>(i)];
      // Past the limit children are no longer read, but the loop goes on, because each VARIANT
      // received must still be cleared to release its object.
      if (++visited_ <= kMaxElements) {
        // A plain number is a child without an object of its own; its parent answers for it under
        // that id.
        if (kid.vt == VT_I4) {
          element(parent, kid.lVal);
        } else if (kid.vt == VT_DISPATCH && kid.pdispVal) {
          ComRef<IAccessible> acc;
          if (kid.pdispVal->QueryInterface(__uuidof(IAccessible), acc.putVoid()) >= 0 && acc) {
            object(acc.get(), parentWindow, depth + 1);
          }
        }
      }
      VariantClear(&kid);
    }
  }

  void object(IAccessible* acc, HWND parentWindow, int depth) {
    HWND window = nullptr;
    // An element that reports its parent's window is windowless; a different window means a real
    // child window, which is handled by its class.
    if (WindowFromAccessibleObject(acc, &window) >= 0 && window && window != parentWindow) {
      if (isButtonClass(window) || !IsWindowVisible(window)) return;
      if (_wcsicmp(className(window).c_str(), L"Static") == 0) {
        ComRef<IAccessible> client;
        if (AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible), client.putVoid()) >= 0 &&
            client) {
          addText(nameOf(client.get(), CHILDID_SELF));
        }
        return;
      }
      // The container becomes the parent window for its own children. The local variable hides the
      // method of the same name, hence this->.
      this->window(window, depth);
      return;
    }
    // Only what is neither text nor button is entered, so a label inside a button is not taken for
    // the box's text.
    if (!element(acc, CHILDID_SELF)) children(acc, parentWindow, depth);
  }

  // True when the element was a text or a button.
  bool element(IAccessible* acc, long id) {
    const long role = roleOf(acc, id);
    if (role == ROLE_SYSTEM_STATICTEXT || role == ROLE_SYSTEM_TEXT) {
      addText(nameOf(acc, id));
      return true;
    }
    if (role == ROLE_SYSTEM_PUSHBUTTON) {
      buttons.push_back({idOfCaption(nameOf(acc, id)), nullptr});
      return true;
    }
    return false;
  }

  void addText(const std::wstring& text) {
    if (!text.empty()) texts.push_back(text);
  }

  // Never reset, so one AccessibleWalk serves one box.
  int visited_ = 0;
};

std::wstring joinLines(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) {
    // A line break is no name character, so a file name on a line of its own still stands alone.
    if (!text.empty()) text += L"\n";
    text += line;
  }
  return text;
}

bool isNameChar(wchar_t c) { return IsCharAlphaNumericW(c) || c == L'_' || c == L'-'; }

// The occurrence at `at` of a name `length` long stands alone: not the end of a longer name or
// of a path into another folder, not the start of a longer name or another extension.
bool standsAlone(const std::wstring& text, size_t at, size_t length) {
  if (at > 0) {
    wchar_t before = text[at - 1];
    // The bare name "a.obj" is refused in "d:\old\a.obj", since that may be another folder's file;
    // the right folder is matched by the full path instead.
    if (isNameChar(before) || before == L'.' || before == L'\\' || before == L'/' || before == L':') return false;
  }
  size_t end = at + length;
  if (end < text.size()) {
    wchar_t after = text[end];
    if (isNameChar(after) || after == L'\\' || after == L'/') return false;
    // A dot counts as an extension only when a name character follows: "model" is refused in
    // "model.mtl" but accepted in "model." at the end of a sentence.
    if (after == L'.' && end + 1 < text.size() && isNameChar(text[end + 1])) return false;
  }
  return true;
}

bool containsAlone(const std::wstring& text, const std::wstring& name) {
  if (name.empty()) return false;
  // A refused occurrence does not end the search: in "ba.obj, a.obj" the name "a.obj" fails at 1,
  // after the b, and is accepted at 8.
  for (size_t at = text.find(name); at != std::wstring::npos; at = text.find(name, at + 1)) {
    if (standsAlone(text, at, name.size())) return true;
  }
  return false;
}

}  // namespace

bool BoxReading::hasButton(int id) const {
  return std::any_of(buttons.begin(), buttons.end(), [id](const BoxButton& b) { return b.id == id; });
}

HWND findButton(HWND window, const std::function<bool(HWND)>& accept) {
  ButtonFind find{&accept, nullptr};
  EnumChildWindows(window, matchButton, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

BoxReading readBox(HWND box) {
  BoxReading reading;
  reading.title = windowText(box);
  if (HWND text = GetDlgItem(box, kMessageBoxTextId)) reading.text = windowText(text);
  // The callback refuses each button after noting it, which keeps findButton going through all
  // descendants.
  findButton(box, [&reading](HWND button) {
    if (IsWindowVisible(button)) reading.buttons.push_back({GetDlgCtrlID(button), button});
    return false;  // every one of them
  });
  // A classic message box ends here, without any accessibility call.
  if (!reading.text.empty() && !reading.buttons.empty()) return reading;

  AccessibleWalk walk;
  walk.window(box, 0);
  // Text and buttons are filled in separately, so whatever the window calls did find is kept.
  if (reading.text.empty()) reading.text = joinLines(walk.texts);
  if (reading.buttons.empty()) reading.buttons = walk.buttons;
  const bool taskDialog = FindWindowExW(box, nullptr, L"DirectUIHWND", nullptr) != nullptr;
  // The assumed buttons have no window, so pressBoxButton sends them as task dialog commands.
  if (reading.buttons.empty() && taskDialog) reading.buttons = {{IDYES, nullptr}, {IDNO, nullptr}};
  return reading;
}

bool pressBoxButton(HWND box, const BoxReading& reading, int id) {
  for (const BoxButton& button : reading.buttons) {
    if (button.id != id) continue;
    if (button.window) {
      // Returns only once the click has been handled, whereas the task dialog command below is
      // just queued; true there does not mean that the box has acted on it.
      SendMessageW(button.window, BM_CLICK, 0, 0);
      return true;
    }
    if (!FindWindowExW(box, nullptr, L"DirectUIHWND", nullptr)) return false;
    PostMessageW(box, TDM_CLICK_BUTTON, static_cast<WPARAM>(id), 0);
    return true;
  }
  return false;
}

bool textNamesFile(const std::wstring& text, const std::wstring& path) {
  const std::wstring lowered = lowerText(text);
  const std::wstring full = lowerText(path);
  const size_t slash = full.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
  const size_t dot = name.find_last_of(L'.');
  // "C:\Out\Model.obj" gives the name "model.obj" and the stem "model". A name such as ".obj" has
  // no stem, and containsAlone refuses the empty string.
  const std::wstring stem = dot == std::wstring::npos || dot == 0 ? std::wstring() : name.substr(0, dot);
  return containsAlone(lowered, full) || containsAlone(lowered, name) || containsAlone(lowered, stem);
}
