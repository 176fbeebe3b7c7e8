// The export command behind the menu entry: runs on the host's UI thread until the command has
// ended; its delivery steps run on a thread of their own meanwhile (background_delivery.h).
#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "cloud_upload.h"

class VimoPlugin;

// True while a command runs; a click that arrives meanwhile (from inside one of the command's
// modal loops) is turned away.
extern std::atomic<bool> exportRunning;

inline constexpr wchar_t kMessageTitle[] = L"VIMO";
inline constexpr wchar_t kCloudMessageTitle[] = L"VIMO — Облачная отправка";
inline constexpr wchar_t kExporterNotFoundText[] =
    L"Не найден встроенный модуль export.obj в PRO100.";
inline constexpr wchar_t kSettingsSavedText[] =
    L"Настройки подключения VIMO сохранены!\nТеперь нажмите «Отправить в VIMO...» без Shift для "
    L"экспорта модели.";

// "Модель сохранена в:" message after a failed push with no bridge starter.
std::wstring bridgeOfflineText(const std::wstring& exportFolder, const std::wstring& serviceUrl);
// The whole archive went out and no answer came: the model may be in the user's account.
inline constexpr wchar_t kUnansweredUploadText[] =
    L"Архив отправлен на сервер VIMO, но ответ не пришёл. Возможно, модель уже в вашем кабинете: "
    L"проверьте его, прежде чем отправлять модель ещё раз.";

// The failed-upload question that offers the settings dialog.
std::wstring uploadFailedText(const std::wstring& errorText, const std::wstring& serviceUrl);
// The same failure where neither the settings nor a retry can help: without the question.
std::wstring uploadRefusedText(const std::wstring& errorText, const std::wstring& serviceUrl);
// The Save dialog's file-name box did not take the typed path, so the dialog was cancelled.
std::wstring pathNotTakenText(const std::wstring& exportFolder);
// The Save dialog showed a box of its own (an error, a question about another place or file);
// the box's text follows.
std::wstring saveDialogSaidText(const std::wstring& boxText);
// The Save dialog was confirmed with the typed path, yet no OBJ is there.
std::wstring objNotSavedText(const std::wstring& objPath);
// The second, final upload failure.
std::wstring retryFailedText(const std::wstring& errorText);

// The box after a failed first upload. With MB_YESNO it offers the settings dialog and one
// more upload; an OK box where neither can help or a second upload could give the model twice.
struct UploadFailureBox {
  std::wstring text;
  const wchar_t* title;
  UINT style;
};
UploadFailureBox uploadFailureBox(const UploadOutcome& outcome, const std::wstring& serviceUrl);

// One click on the command. Never throws; the caller returns S_OK to the host.
void runExportCommand(const VimoPlugin& plugin);

// True when the address contains "localhost" or "127.0.0.1" anywhere (case counts).
bool isLoopbackUrl(const std::wstring& serviceUrl);
