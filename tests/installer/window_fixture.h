// A running installer for one test, with a scratch host folder and a clean export folder.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "installer_driver.h"
#include "test_paths.h"

// The installer's texts that the tests look for.
inline constexpr wchar_t kInitialStatus[] = L"Готово к установке. Перед установкой закройте PRO100.";
inline constexpr wchar_t kInstalledStatus[] = L"Статус: Плагин VIMO успешно установлен!";
inline constexpr wchar_t kRemovedStatus[] = L"Статус: Плагин VIMO удалён.";
inline constexpr wchar_t kInstallTitle[] = L"VIMO — Установка";
inline constexpr wchar_t kInstalledTitle[] = L"VIMO — Установка завершена";
inline constexpr wchar_t kWriteErrorTitle[] = L"VIMO — Ошибка записи";
inline constexpr wchar_t kUninstallTitle[] = L"VIMO — Удаление";

// Names a parameterised case after the "name" member of its row.
struct CaseName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};

std::wstring installedText(const std::wstring& pluginFolder);
std::wstring exportFolder();

class InstallerWindowTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // How the installer is started for the test.
  virtual Elevation startAs() const { return Elevation::limited; }

  // <scratch>\<test name>, made empty; with PRO100.exe in it when asked.
  std::wstring makeHost(bool withExecutable);
  // Types the folder field and presses Install or Uninstall; the box that follows.
  SeenBox pressInstall(const std::wstring& folderField);
  SeenBox pressUninstall(const std::wstring& folderField);
  SeenBox pressWithFolder(int button, const std::wstring& folderField);
  // A complete install into the host folder, its success box answered.
  void installInto(const std::wstring& host);
  // The window's status line after the test's actions.
  std::wstring status() const;

  std::unique_ptr<InstallerDriver> installer;
  std::wstring scratch;
};
