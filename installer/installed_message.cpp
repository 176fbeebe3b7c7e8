#include "installed_message.h"

namespace {

// As at install, so at uninstall: without elevation a host under Program Files refuses this user;
// retry names what to repeat then ("установку", "удаление").
std::wstring administratorFolderText(const std::wstring& failure, const std::wstring& folder,
                                     const wchar_t* retry) {
  // retry finishes the phrase after «повторите», so it has to be a noun in the accusative; the
  // full stop is added here.
  return failure + L"\n" + folder +
         L"\n\nЭта папка требует прав администратора. Закройте установщик, щёлкните "
         L"vimo-setup.exe правой кнопкой мыши, выберите «Запуск от имени администратора» и "
         L"повторите " + retry + L".";
}

// The same refusal met by an installer that already runs elevated: failure as in "Не удалось
// записать файлы в папку", blocked as in "запись".
std::wstring deniedWhileElevatedText(const wchar_t* failure, const std::wstring& folder,
                                     const wchar_t* blocked) {
  return std::wstring(failure) + L" " + folder +
         L": доступ запрещён, хотя установщик запущен с правами администратора. Возможно, " +
         blocked + L" блокирует антивирус.";
}

}  // namespace

std::wstring installedText(const std::wstring& pluginFolder, bool keyLeftForFirstExport) {
  std::wstring text = L"Плагин VIMO успешно установлен в:\n" + pluginFolder +
                      L"\n\nПерезапустите PRO100 7 и используйте:\nФайл → Экспорт → Отправить в VIMO...";
  if (keyLeftForFirstExport) {
    text += L"\n\nAPI-ключ не сохранён: установщик запущен от имени другой учётной записи "
            L"Windows, а зашифровать ключ можно только для той, под которой вы работаете. "
            L"Плагин попросит ввести ключ при первом экспорте.";
  }
  // the guide's page ships beside the installer (dist/guide.html)
  text += L"\n\nРуководство пользователя — файл guide.html, который поставляется вместе с "
          L"vimo-setup.exe. Откройте его двойным щелчком.";
  return text;
}

std::wstring writeErrorText(const std::wstring& fileName, const std::wstring& folder,
                            bool accessDenied, bool elevated) {
  const std::wstring failure = L"Не удалось записать " + fileName;
  if (accessDenied && elevated) {
    return deniedWhileElevatedText(L"Не удалось записать файлы в папку", folder, L"запись");
  }
  if (accessDenied) {
    return administratorFolderText(failure + L": нет прав на запись в папку", folder, L"установку");
  }
  return failure + L"!\nЗакройте PRO100 7 (если программа сейчас открыта) и повторите установку.";
}

std::wstring uninstallRefusedText(const std::wstring& pluginFolder, bool elevated) {
  if (!elevated) {
    return administratorFolderText(
        L"Не удалось удалить vimo.plg: нет прав на удаление файлов из папки", pluginFolder,
        L"удаление");
  }
  return deniedWhileElevatedText(L"Не удалось удалить файлы из папки", pluginFolder, L"удаление");
}
