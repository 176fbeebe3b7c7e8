// optimizeObj with the optimizer stand-in as vimo-opt.exe in the plug-in folder (this
// program's folder) and sparse OBJ files around the 12 MiB threshold.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include "account_files.h"
#include "child_process.h"
#include "delivery_support.h"
#include "win_handles.h"

namespace {

const std::string kOptimized = "# optimized\no model\nv 0 0 0\n";
// The log is compared as a whole, so an extra line, a missing one or another order fails the test.
const std::vector<std::string> kRanAndReplaced = {
    "Running local vimo-opt.exe before cloud upload...",
    "Local OBJ optimization completed cleanly."};
const std::vector<std::string> kRanAndFailed = {
    "Running local vimo-opt.exe before cloud upload...",
    "vimo-opt.exe skipped or failed; uploading original OBJ."};

// Each test gets a fresh export folder, but the optimizer and the machine's settings file lie
// beside the test program. Two runs from the same program folder at the same time would therefore
// disturb each other.
class OptimizeStep : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = freshFolder(L"export Дом");
    obj_ = folder_ + L"\\Дом.obj";
    temp_ = folder_ + L"\\__vimo_opt.tmp";
    optimizer_ = exeFolder() + L"\\vimo-opt.exe";
    ASSERT_TRUE(CopyFileW((exeFolder() + L"\\vimo-standin-optimizer.exe").c_str(),
                          optimizer_.c_str(), FALSE));
    // A leftover optimize = 0 in either file would switch the step off and fail the tests that
    // expect a run.
    removeAccountFiles();
    DeleteFileW(machineIni().c_str());
    clearLog();
  }
  void TearDown() override {
    removeAccountFiles();
    DeleteFileW(machineIni().c_str());
    DeleteFileW(optimizer_.c_str());
    removeTree(folder_);
    clearLog();
  }
  void optimize(DWORD timeLimitMs = kChildTimeLimitMs) {
    optimizeObj(folder_, L"Дом", timeLimitMs);
  }

  static std::wstring machineIni() { return exeFolder() + L"\\vimo.ini"; }

  std::wstring folder_, obj_, temp_, optimizer_;
  StandinRecord record_;
};

// export/optimize = 0 in the account's file or the machine's (the account's first) leaves a
// large OBJ as the host wrote it, without starting the optimizer.
struct SwitchCase {
  const char* name;
  const wchar_t* account;  // the value of optimize in the account's file; null: no key
  const wchar_t* machine;  // the same in the machine's file
  bool runs;
};

class OptimizeSwitch : public OptimizeStep, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(OptimizeSwitch, zeroSkipsTheOptimizer) {
  const SwitchCase& c = GetParam();
  if (c.account) {
    // WritePrivateProfileStringW creates a missing file but not a missing folder.
    SHCreateDirectoryExW(nullptr, accountSettingsFolder().c_str(), nullptr);
    ASSERT_TRUE(WritePrivateProfileStringW(L"export", L"optimize", c.account,
                                           accountSettingsPath().c_str()));
  }
  if (c.machine) {
    ASSERT_TRUE(WritePrivateProfileStringW(L"export", L"optimize", c.machine, machineIni().c_str()));
  }
  // 12 * 1024 * 1024 + 1 = 12582913, one byte over the threshold: the size alone would start the
  // optimizer, so a skipped run is the setting's doing.
  ASSERT_TRUE(makeSparseFile(obj_, 12582913ULL));
  optimize();
  EXPECT_EQ(record_.read().size(), c.runs ? 1u : 0u);
  if (c.runs) {
    EXPECT_EQ(readBytes(obj_), kOptimized);
  } else {
    // Comparing sizes is enough here, as the optimizer's output has only 28 bytes.
    EXPECT_EQ(fileSize(obj_), 12582913ULL);
    EXPECT_TRUE(logMessages().empty());
  }
}

// The last two rows fix the order of the files: the machine's 0 stops the run when the account's
// file has no key, and loses to a 1 there.
INSTANTIATE_TEST_SUITE_P(
    Places, OptimizeSwitch,
    ::testing::Values(SwitchCase{"noKey", nullptr, nullptr, true},
                      SwitchCase{"accountZero", L"0", nullptr, false},
                      SwitchCase{"machineZero", nullptr, L"0", false},
                      SwitchCase{"accountOneOverMachineZero", L"1", L"0", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  const char* name;
  // Needs 64 bits: the low 32 bits of 0x100000000 are zero, so in a 32-bit value the largest case
  // would look like an empty file.
  unsigned long long size;
  bool optimized;
};

class OptimizeThreshold : public OptimizeStep, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(OptimizeThreshold, runsOnlyAboveTwelveMebibytes) {
  ASSERT_TRUE(makeSparseFile(obj_, GetParam().size));
  optimize();
  if (GetParam().optimized) {
    EXPECT_EQ(readBytes(obj_), kOptimized);
    EXPECT_EQ(logMessages(), kRanAndReplaced);
    auto seen = record_.read();
    ASSERT_EQ(seen.size(), 1u);
    // Program, input and output are quoted one by one because the export folder's name contains a
    // space, which would otherwise split the paths.
    EXPECT_EQ(seen[0].command,
              utf8(L"\"" + optimizer_ + L"\" \"" + obj_ + L"\" \"" + temp_ + L"\""));
    EXPECT_EQ(seen[0].folder, utf8(folder_));
  } else {
    EXPECT_EQ(fileSize(obj_), GetParam().size);
    EXPECT_TRUE(logMessages().empty());
    EXPECT_TRUE(record_.read().empty());
  }
  // Holds for every size: above the threshold the output has been moved over the OBJ, otherwise
  // none was written.
  EXPECT_FALSE(fileExists(temp_));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OptimizeThreshold,
    ::testing::Values(SizeCase{"small", 1000, false},
                      SizeCase{"exactlyTwelveMebibytes", 12582912ULL, false},
                      SizeCase{"oneByteMore", 12582913ULL, true},
                      // the high half of the size alone exceeds the threshold
                      SizeCase{"fourGibibytes", 0x100000000ULL, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptimizeStep, missingOptimizerLeavesTheObjAndLogsNothing) {
  ASSERT_TRUE(DeleteFileW(optimizer_.c_str()));
  // Large enough to be optimized, so the absent program is what stops the step, and it does so
  // without the log lines of a failed run.
  ASSERT_TRUE(makeSparseFile(obj_, 12582913ULL));
  optimize();
  EXPECT_EQ(fileSize(obj_), 12582913ULL);
  EXPECT_TRUE(logMessages().empty());
}

TEST_F(OptimizeStep, missingObjRunsNothing) {
  optimize();
  EXPECT_TRUE(record_.read().empty());
  EXPECT_TRUE(logMessages().empty());
}

// The values go into environment variables, hence text even for numbers. hangWritingMs has a
// default so that rows without that hang can leave it out.
struct FailureCase {
  const char* name;
  const wchar_t* exitCode;
  const wchar_t* noOutput;
  const wchar_t* sleepMs;
  const wchar_t* hangWritingMs = L"";
};

class OptimizerFailure : public OptimizeStep, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OptimizerFailure, keepsTheExportedObjAndRemovesTheTemporaryOutput) {
  const FailureCase& c = GetParam();
  // The variables must be set before optimize(), since a child process gets its environment when
  // it starts.
  ScopedEnv exitCode(L"VIMO_STANDIN_OPTIMIZER_EXIT", c.exitCode);
  ScopedEnv noOutput(L"VIMO_STANDIN_OPTIMIZER_NO_OUTPUT", c.noOutput);
  ScopedEnv sleep(L"VIMO_STANDIN_OPTIMIZER_SLEEP_MS", c.sleepMs);
  ScopedEnv hang(L"VIMO_STANDIN_OPTIMIZER_HANG_WRITING_MS", c.hangWritingMs);
  ASSERT_TRUE(makeSparseFile(obj_, 12582913ULL));
  // The limit of 1500 ms is far below the 20000 ms of the two hanging rows, so they are cut off
  // without a long wait; the other rows must finish within it.
  optimize(1500);
  EXPECT_EQ(fileSize(obj_), 12582913ULL);
  EXPECT_FALSE(fileExists(temp_));
  EXPECT_EQ(logMessages(), kRanAndFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptimizerFailure,
    ::testing::Values(
        // the optimizer wrote its output and then failed: the output must not stay behind
        FailureCase{"exitsNonZeroAfterWriting", L"1", L"", L"0"},
        FailureCase{"exitsNonZeroWithoutOutput", L"2", L"1", L"0"},
        // exit 0 without output: the move has nothing to move, so nothing replaced the OBJ
        FailureCase{"exitsZeroWithoutOutput", L"0", L"1", L"0"},
        FailureCase{"overTheTimeLimit", L"0", L"", L"20000"},
        // killed with its output open: the output is still removed
        FailureCase{"overTheTimeLimitWhileWriting", L"0", L"", L"0", L"20000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptimizeStep, failedMoveRemovesTheTemporaryOutput) {
  ASSERT_TRUE(makeSparseFile(obj_, 12582913ULL));
  // held open without delete sharing, the OBJ cannot be replaced
  UniqueHandle holder(CreateFileW(obj_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());
  optimize();
  // Released only after the step, so that the lock covers the move; TearDown could not delete the
  // OBJ while it is held.
  holder.reset();
  // A step that never started the optimizer would also leave the OBJ as it was and no temporary
  // file.
  ASSERT_EQ(record_.read().size(), 1u) << "the optimizer ran";
  EXPECT_EQ(fileSize(obj_), 12582913ULL);
  EXPECT_FALSE(fileExists(temp_)) << "it would be packed into the archive beside the OBJ";
  EXPECT_EQ(logMessages(), kRanAndFailed);
}

}  // namespace
