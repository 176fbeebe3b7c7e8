/*
 * Builds the installer's window from a table of controls and routes its buttons to the operations.
 * registerMainWindowClass has to run first, because createMainWindow reaches mainWindowProc
 * through the class name. WM_CREATE arrives while CreateWindowExW is still running, so onCreate
 * has made the controls, filled the folder field and set the fonts before createMainWindow
 * returns. After that WM_COMMAND carries a button's id through onCommand to browse, install or
 * uninstall, which run to their end on this thread. Destroying the window posts the quit message
 * that ends the message loop.
 */
#include "main_window.h"

#include "choose_host_folder.h"
#include "host_folder.h"
#include "install_operation.h"
#include "installer_controls.h"
#include "uninstall_operation.h"
#include "vimo_build_config.h"

namespace {

// outer size with caption and borders, so the client area the controls are placed in is smaller
constexpr int kWindowWidth = 536;
constexpr int kWindowHeight = 430;

enum class FontKind { body, heading };

struct ControlSpec {
  const wchar_t* className;
  DWORD exStyle;
  DWORD style;
  // null only for the folder field, whose text onCreate supplies
  const wchar_t* text;
  int x, y, width, height;
  // 0 for the labels that nothing looks up later
  int id;
  FontKind font;
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kField = kChild | ES_AUTOHSCROLL;

// Top to bottom; no control takes WS_TABSTOP, the window has no dialog navigation.
// The folder field's text comes from detectHostFolder when it is made.
constexpr ControlSpec kControls[] = {
    {L"STATIC", 0, kChild, L"Установка плагина VIMO для PRO100 7 (x64)", 20, 16, 480, 28, 0,
     FontKind::heading},
    {L"STATIC", 0, kChild, L"Добавляет пункт «Файл → Экспорт → Отправить в VIMO...» в PRO100.", 20,
     46, 480, 20, 0, FontKind::body},
    {L"STATIC", 0, kChild, L"Папка установленной PRO100 (где лежит PRO100.exe):", 20, 82, 460, 20, 0,
     FontKind::body},
    {L"EDIT", WS_EX_CLIENTEDGE, kField, nullptr, 20, 104, 385, 26, kFolderField, FontKind::body},
    {L"BUTTON", 0, kChild, L"Обзор...", 412, 103, 88, 28, kBrowseButton, FontKind::body},
    {L"STATIC", 0, kChild, L"Адрес сервиса VIMO (облачный или локальный URL):", 20, 146, 460, 20, 0,
     FontKind::body},
    {L"EDIT", WS_EX_CLIENTEDGE, kField, VIMO_SERVICE_PUBLIC_URL, 20, 168, 480, 26, kServiceField,
     FontKind::body},
    {L"STATIC", 0, kChild, L"API-ключ аккаунта (скопируйте из Личного кабинета VIMO):", 20, 208, 460,
     20, 0, FontKind::body},
    {L"EDIT", WS_EX_CLIENTEDGE, kField | ES_PASSWORD, L"", 20, 230, 480, 26, kApiKeyField,
     FontKind::body},
    {L"BUTTON", 0, kChild | BS_AUTOCHECKBOX,
     L"Экспорт в 1 клик (автоматически подтверждать окно параметров OBJ)", 20, 270, 480, 22,
     kOneClickCheckbox, FontKind::body},
    {L"STATIC", 0, kChild, L"Готово к установке. Перед установкой закройте PRO100.", 20, 306, 480,
     20, kStatusLine, FontKind::body},
    {L"BUTTON", 0, kChild | BS_DEFPUSHBUTTON, L"Установить плагин VIMO", 20, 340, 250, 36,
     kInstallButton, FontKind::body},
    {L"BUTTON", 0, kChild, L"Удалить плагин", 350, 340, 150, 36, kUninstallButton, FontKind::body},
};

// A negative height asks for character height instead of cell height: -14 means characters 14
// units high, without the internal leading.
HFONT createUiFont(int height, int weight) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FF_SWISS,
                     L"Segoe UI");
}

void onCreate(HWND window) {
  // made once and kept until the process ends
  HFONT body = createUiFont(-14, FW_NORMAL);
  HFONT heading = createUiFont(-19, FW_SEMIBOLD);
  for (const ControlSpec& spec : kControls) {
    // declared outside the if because text points into it until CreateWindowExW has run
    std::wstring detected;
    const wchar_t* text = spec.text;
    if (spec.id == kFolderField) {
      detected = detectHostFolder();
      text = detected.c_str();
    }
    // for a child window the menu argument carries the control id, the one GetDlgItem searches for
    // later
    HWND control = CreateWindowExW(spec.exStyle, spec.className, text, spec.style, spec.x, spec.y,
                                   spec.width, spec.height, window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), nullptr,
                                   nullptr);
    // the control does not take ownership of the font, so the handle must stay valid while the
    // control uses it; the 1 asks for a redraw
    SendMessageW(control, WM_SETFONT,
                 reinterpret_cast<WPARAM>(spec.font == FontKind::heading ? heading : body), 1);
    if (spec.id == kOneClickCheckbox) SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
  }
}

// Only the id is passed in, not the notification code: the edit fields' notifications arrive here
// too and end in the default case.
void onCommand(HWND window, int id) {
  switch (id) {
    case kBrowseButton: chooseHostFolder(window); break;
    case kInstallButton: installPlugin(window); break;
    case kUninstallButton: uninstallPlugin(window); break;
    default: break;
  }
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: onCreate(window); return 0;
    case WM_COMMAND: onCommand(window, LOWORD(wParam)); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

bool registerMainWindowClass(HINSTANCE instance) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = mainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // a system colour index is accepted in place of a brush only when raised by one
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = kMainWindowClass;
  return RegisterClassW(&windowClass) != 0;
}

HWND createMainWindow(HINSTANCE instance) {
  int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // centres the outer size: on a 1920 x 1080 screen the corner is at (1920 - 536) / 2 = 692 and
  // (1080 - 430) / 2 = 325
  return CreateWindowExW(0, kMainWindowClass, L"VIMO — Установщик плагина для PRO100 7",
                         WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, (screenWidth - kWindowWidth) / 2,
                         (screenHeight - kWindowHeight) / 2, kWindowWidth, kWindowHeight, nullptr,
                         nullptr, instance, nullptr);
}
