// The box for a folder the installer may not change: more rights help only when it does not run
// elevated yet.
#include <gtest/gtest.h>

#include "installed_message.h"

namespace {

// Each expected text splices in this same constant, so the rows check where the path lands in the
// message as well as the wording around it.
const wchar_t kFolder[] = L"C:\\Program Files\\PRO100\\plugins\\vimo";

// One row of the table. The field writing picks the function under test, elevated goes to it as
// its last argument, and text is a std::wstring because it is joined with kFolder at run time.
struct DeniedCase {
  const char* name;
  bool elevated, writing;
  std::wstring text;
};

class AccessDenied : public testing::TestWithParam<DeniedCase> {};

TEST_P(AccessDenied, SendsToTheAdministratorOnlyWhenNotElevated) {
  const DeniedCase& c = GetParam();
  // The third argument of writeErrorText is true for both writing rows, so only the texts for that
  // value are pinned here.
  EXPECT_EQ(c.writing ? writeErrorText(L"vimo.plg", kFolder, true, c.elevated)
                      : uninstallRefusedText(kFolder, c.elevated),
            c.text);
}

// Install has elevated false and writing true, so it runs writeErrorText and expects the advice to
// start vimo-setup.exe as administrator; InstallElevated differs only in elevated and must name
// the antivirus instead. The row names become part of the test names, so they have to be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessDenied,
    testing::Values(
        DeniedCase{"Install", false, true,
                   L"Не удалось записать vimo.plg: нет прав на запись в папку\n" +
                       std::wstring(kFolder) +
                       L"\n\nЭта папка требует прав администратора. Закройте установщик, щёлкните "
                       L"vimo-setup.exe правой кнопкой мыши, выберите «Запуск от имени "
                       L"администратора» и повторите установку."},
        DeniedCase{"Uninstall", false, false,
                   L"Не удалось удалить vimo.plg: нет прав на удаление файлов из папки\n" +
                       std::wstring(kFolder) +
                       L"\n\nЭта папка требует прав администратора. Закройте установщик, щёлкните "
                       L"vimo-setup.exe правой кнопкой мыши, выберите «Запуск от имени "
                       L"администратора» и повторите удаление."},
        DeniedCase{"InstallElevated", true, true,
                   L"Не удалось записать файлы в папку " + std::wstring(kFolder) +
                       L": доступ запрещён, хотя установщик запущен с правами администратора. "
                       L"Возможно, запись блокирует антивирус."},
        DeniedCase{"UninstallElevated", true, false,
                   L"Не удалось удалить файлы из папки " + std::wstring(kFolder) +
                       L": доступ запрещён, хотя установщик запущен с правами администратора. "
                       L"Возможно, удаление блокирует антивирус."}),
    [](const testing::TestParamInfo<DeniedCase>& info) { return info.param.name; });

}  // namespace
