// A delivery under a control, as the export command runs it on its delivering thread: a cancel
// ends a running child at once and stops an upload between two pieces; the answer of an upload
// is read under one deadline, however it trickles in.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "child_process.h"
#include "cloud_upload.h"
#include "delivery_control.h"
#include "delivery_support.h"
#include "process_list.h"

namespace {

// Runs work on a thread of its own under control, cancels it after cancelAfterMs, and returns
// how long the work took to return after the cancel.
DWORD cancelAfter(DeliveryControl& control, DWORD cancelAfterMs, std::function<void()> work) {
  std::atomic<DWORD> returnedAt{0};
  std::thread delivering([&] {
    work();
    returnedAt = GetTickCount();
  });
  Sleep(cancelAfterMs);
  DWORD cancelledAt = GetTickCount();
  control.cancel();
  delivering.join();
  return returnedAt - cancelledAt;
}

std::wstring childCommand() {
  return L"\"" + exeFolder() + L"\\vimo-standin-powershell.exe\" -File job.ps1";
}

TEST(DeliveryCancel, endsARunningChildAndWaitsForIt) {
  StandinRecord record;
  ScopedEnv sleep(L"VIMO_STANDIN_POWERSHELL_SLEEP_MS", L"30000");
  DeliveryControl control;
  bool ran = true;
  DWORD took = cancelAfter(control, 700, [&] {
    ran = runHidden(childCommand(), exeFolder(), kChildTimeLimitMs, &control);
  });
  EXPECT_FALSE(ran);
  EXPECT_LT(took, 1000u);
  ASSERT_EQ(record.read().size(), 1u) << "the child was started";
  EXPECT_FALSE(standins::processRunning(L"vimo-standin-powershell.exe")) << "ended and waited for";
}

TEST(DeliveryCancel, startsNoChildOnceCancelled) {
  StandinRecord record;
  DeliveryControl control;
  control.cancel();
  EXPECT_FALSE(runHidden(childCommand(), exeFolder(), kChildTimeLimitMs, &control));
  EXPECT_TRUE(record.read().empty());
}

class SlowService : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(service_.connect(reason)) << reason;
    service_.clear();
    clearLog();
    archive_ = freshFolder(L"cancel upload") + L"\\archive.zip";
  }
  void TearDown() override { service_.clear(); }

  LoopbackService service_;
  std::wstring archive_;
  std::wstring editorUrl_, error_;
};

TEST_F(SlowService, cancelledUploadStopsBetweenTwoPieces) {
  const size_t size = 24u << 20;
  writeBytes(archive_, std::string(size, 'z'));
  service_.answer(R"({"status":200,"read_bytes_per_s":2000000,"body":"{}"})");
  DeliveryControl control;
  bool sent = true;
  DWORD took = cancelAfter(control, 1500, [&] {
    sent = postArchiveFile(archive_, service_.url(), L"", L"m", kUploadTimeouts, &control).delivered;
  });
  EXPECT_FALSE(sent);
  EXPECT_LT(took, 1000u);
  // the progress counted what went out before the cancel, and not all of it went
  EXPECT_EQ(control.uploadTotal(), size);
  EXPECT_GT(control.uploadSent(), 0u);
  EXPECT_LT(control.uploadSent(), size);
  EXPECT_EQ(control.step(), DeliveryStep::uploading);
  auto log = logMessages();
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("Cloud upload HTTP status", 0) == 0;
  })) << "a cancelled upload reads no answer";
}

TEST_F(SlowService, dripFedAnswerEndsAtItsDeadlineAndCountsItsStatus) {
  writeBytes(archive_, "PK tiny archive");
  // every read gets a byte within the receive time-out; the whole answer never comes
  service_.answer(R"({"status":200,"mode":"drip","drip_ms":200,"body":"{\"editorUrl\":\"http://x.example/m\"}"})");
  const HttpTimeouts timeouts{2000, 2000, 2000, 2000};
  DWORD start = GetTickCount();
  bool sent = postArchive(archive_, service_.url(), L"", L"m", editorUrl_, error_, timeouts);
  DWORD took = GetTickCount() - start;
  EXPECT_GE(took, 1900u);
  EXPECT_LT(took, 4000u) << "the receive time-out is the whole answer's, not each read's";
  // the status said delivered; a body cut at the deadline is not read for the address
  EXPECT_TRUE(sent);
  EXPECT_EQ(editorUrl_, service_.url());
}

}  // namespace
