// The connection settings dialog: service address and API key, modal on the UI thread.
#pragma once
#include <string>

inline constexpr wchar_t kSettingsDialogClass[] = L"VimoSettingsDlgClass";
inline constexpr wchar_t kSettingsDialogTitle[] = L"VIMO — Настройки подключения";
inline constexpr int kAddressEditId = 1001;
inline constexpr int kKeyEditId = 1002;

enum class SettingsDialogResult {
  Cancelled,
  Stored,     // saved, and the account's vimo.ini holds the values
  NotStored,  // saved for this command only: the account's vimo.ini did not take them, and a
              // box said why
};

// Shows the dialog with the two values. On Save both are normalised, handed back and written to
// the account's vimo.ini (an empty address is neither handed back nor written; the key always
// is), and the save is logged without the key. When the file cannot be written or the key cannot be
// protected, a box tells the user so; the values are handed back all the same. Cancelled, with
// nothing changed, on Cancel, Esc, the close box, a quit message, when the window cannot be
// created or when the window is destroyed from outside (with its owner, for instance).
SettingsDialogResult runSettingsDialog(std::wstring& serviceUrl, std::wstring& apiKey);
// runSettingsDialog for callers that go on with the values: true unless cancelled.
bool showSettingsDialog(std::wstring& serviceUrl, std::wstring& apiKey);

// The boxes shown when the saved values did not reach the account's vimo.ini: its profile
// folder cannot be written, or the key cannot be protected.
std::wstring settingsNotWrittenText(const std::wstring& settingsFile);
inline constexpr wchar_t kKeyNotProtectedText[] =
    L"API-ключ VIMO не сохранён: Windows не удалось зашифровать его для вашей учётной записи.\n\n"
    L"Откройте настройки снова (нажмите «Отправить в VIMO...», удерживая Shift) и введите ключ ещё "
    L"раз. Если ошибка повторится, обратитесь к администратору компьютера.";

// Trims leading spaces and tabs, and trailing spaces, tabs and slashes.
std::wstring normaliseSettingText(const std::wstring& text);
