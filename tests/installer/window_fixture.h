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

std::wstring installedText(const std::wstring& pluginFolder);
std::wstring exportFolder();

class InstallerWindowTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // <scratch>\<test name>, made empty; with PRO100.exe in it when asked.
  std::wstring makeHost(bool withExecutable);
  // Fills the fields and presses Install; the box that follows.
  SeenBox pressInstall(const std::wstring& folderField);
  SeenBox pressUninstall(const std::wstring& folderField);
  // A complete install into the host folder, its success box answered.
  void installInto(const std::wstring& host);
  // The window's status line after the test's actions.
  std::wstring status() const;

  std::unique_ptr<InstallerDriver> installer;
  std::wstring scratch;
};
