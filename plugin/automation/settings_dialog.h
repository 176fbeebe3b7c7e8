// The connection settings dialog: service address and API key, modal on the UI thread.
#pragma once
#include <string>

inline constexpr wchar_t kSettingsDialogClass[] = L"VimoSettingsDlgClass";
inline constexpr wchar_t kSettingsDialogTitle[] = L"VIMO — Настройки подключения";
inline constexpr int kAddressEditId = 1001;
inline constexpr int kKeyEditId = 1002;

// Shows the dialog with the two values. On Save both are normalised, handed back and written to
// vimo.ini (an empty address is neither handed back nor written; the key always is), and the
// save is logged without the key. False, with nothing changed, on Cancel, Esc, the close box, a
// quit message, or when the window cannot be created.
bool showSettingsDialog(std::wstring& serviceUrl, std::wstring& apiKey);

// Trims leading spaces and tabs, and trailing spaces, tabs and slashes.
std::wstring normaliseSettingText(const std::wstring& text);
