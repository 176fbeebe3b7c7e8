// runHidden against real child processes (the PowerShell stand-in, which records how it was
// started and exits as its knobs say).
#include "child_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "delivery_support.h"
#include "process_list.h"

namespace {

std::wstring childProgram() { return exeFolder() + L"\\vimo-standin-powershell.exe"; }
// The program path is quoted because the folder of the test program may contain blanks.
std::wstring childCommand() { return L"\"" + childProgram() + L"\" -File job.ps1"; }

struct ExitCase {
  const char* name;
  const wchar_t* exitCode;
  bool missingProgram;
  bool expected;
};

class RunHiddenExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(RunHiddenExit, trueOnlyForExitCodeZero) {
  const ExitCase& c = GetParam();
  StandinRecord record;
  ScopedEnv exitCode(L"VIMO_STANDIN_POWERSHELL_EXIT", c.exitCode);
  std::wstring command =
      c.missingProgram ? L"\"" + exeFolder() + L"\\no-such-program.exe\" -File job.ps1"
                       : childCommand();
  EXPECT_EQ(runHidden(command, exeFolder()), c.expected);
  // The number of recorded starts separates the two kinds of false: a child that ran and failed
  // leaves one record, a child that never started leaves none.
  EXPECT_EQ(record.read().size(), c.missingProgram ? 0u : 1u);
}

// Windows exit codes are unsigned, so -1 arrives as 4294967295; it must count as a failure like
// any other nonzero code.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunHiddenExit,
    ::testing::Values(ExitCase{"exitZero", L"0", false, true},
                      ExitCase{"exitNonZero", L"3", false, false},
                      ExitCase{"exitNegative", L"-1", false, false},
                      ExitCase{"cannotStart", L"0", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunHidden, endsAChildAtTheTimeLimit) {
  StandinRecord record;
  // The child would sleep 30 s against a limit of 500 ms, so a return within 10 s shows that the
  // limit ended the wait.
  ScopedEnv sleep(L"VIMO_STANDIN_POWERSHELL_SLEEP_MS", L"30000");
  DWORD start = GetTickCount();
  EXPECT_FALSE(runHidden(childCommand(), exeFolder(), 500));
  DWORD elapsed = GetTickCount() - start;
  // 450 rather than 500 leaves room for the coarse steps of GetTickCount.
  EXPECT_GE(elapsed, 450u);
  EXPECT_LT(elapsed, 10000u);
  ASSERT_EQ(record.read().size(), 1u) << "the child was started";
  // terminated, not left running for its 30 s
  bool gone = false;
  // The process may stay in the list for a moment after it is ended, so this polls up to 40 times
  // 50 ms, about 2 s.
  for (int i = 0; i < 40 && !gone; ++i) {
    gone = !standins::processRunning(L"vimo-standin-powershell.exe");
    if (!gone) Sleep(50);
  }
  EXPECT_TRUE(gone);
}

TEST(RunHidden, passesTheCommandLineAndWorkingFolderUnchanged) {
  std::wstring folder = freshFolder(L"работа 'одна'");
  StandinRecord record;
  // The quoted argument and the double blank would change if the command line were split and
  // joined again.
  std::wstring command = childCommand() + L" \"a b\"  c";
  ASSERT_TRUE(runHidden(command, folder));
  auto seen = record.read();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, utf8(command));
  EXPECT_EQ(seen[0].folder, utf8(folder));
}

TEST(RunHidden, emptyWorkingFolderKeepsTheCallersCurrentFolder) {
  std::wstring folder = freshFolder(L"current");
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(folder.c_str());
  StandinRecord record;
  bool ran = runHidden(childCommand(), L"");
  // Restored before the first ASSERT, which could leave the test and strand later tests in this
  // folder.
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(ran);
  auto seen = record.read();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].folder, utf8(folder));
}

TEST(RunHiddenProgram, runsTheNamedProgramWhateverTheCommandLineSays) {
  std::wstring folder = freshFolder(L"planted");
  // a program of the command line's name in the working folder must not be the one that runs
  CopyFileW((exeFolder() + L"\\vimo-standin-tar.exe").c_str(), (folder + L"\\tar.exe").c_str(),
            FALSE);
  StandinRecord record;
  ASSERT_TRUE(runHiddenProgram(childProgram(), L"tar.exe -File job.ps1", folder));
  auto seen = record.read();
  ASSERT_EQ(seen.size(), 1u);
  // The recorded program and command line differ on purpose: the first argument picks the
  // executable, and the command line is only handed to it as text.
  EXPECT_EQ(seen[0].program, utf8(childProgram()));
  EXPECT_EQ(seen[0].command, "tar.exe -File job.ps1");
}

}  // namespace
