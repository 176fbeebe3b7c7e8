#include "installed_message.h"

std::wstring installedText(const std::wstring& pluginFolder, bool keyLeftForFirstExport) {
  std::wstring text = L"Плагин VIMO успешно установлен в:\n" + pluginFolder +
                      L"\n\nПерезапустите PRO100 7 и используйте:\nФайл → Экспорт → Отправить в VIMO...";
  if (keyLeftForFirstExport) {
    text += L"\n\nAPI-ключ не сохранён: установщик запущен от имени другой учётной записи "
            L"Windows, а зашифровать ключ можно только для той, под которой вы работаете. "
            L"Плагин попросит ввести ключ при первом экспорте.";
  }
  return text;
}

std::wstring administratorFolderText(const std::wstring& failure, const std::wstring& folder,
                                     const wchar_t* retry) {
  return failure + L"\n" + folder +
         L"\n\nЭта папка требует прав администратора. Закройте установщик, щёлкните "
         L"vimo-setup.exe правой кнопкой мыши, выберите «Запуск от имени администратора» и "
         L"повторите " + retry + L".";
}

std::wstring deniedWhileElevatedText(const wchar_t* failure, const std::wstring& folder,
                                     const wchar_t* blocked) {
  return std::wstring(failure) + L" " + folder +
         L": доступ запрещён, хотя установщик запущен с правами администратора. Возможно, " +
         blocked + L" блокирует антивирус.";
}

std::wstring accessDeniedText(bool elevated, bool writing, const std::wstring& fileName,
                              const std::wstring& folder) {
  if (elevated) {
    return writing ? deniedWhileElevatedText(L"Не удалось записать файлы в папку", folder, L"запись")
                   : deniedWhileElevatedText(L"Не удалось удалить файлы из папки", folder,
                                             L"удаление");
  }
  return writing ? administratorFolderText(L"Не удалось записать " + fileName +
                                               L": нет прав на запись в папку",
                                           folder, L"установку")
                 : administratorFolderText(L"Не удалось удалить " + fileName +
                                               L": нет прав на удаление файлов из папки",
                                           folder, L"удаление");
}
