#include "background_delivery.h"

#include <atomic>
#include <memory>

#include "bridge_push.h"
#include "cloud_upload.h"
#include "delivery_control.h"
#include "delivery_thread.h"
#include "log.h"

namespace {

Delivered cancelledByUser() {
  writeLog(L"Export cancelled by user");
  return Delivered::cancelled;
}

// The whole archive had gone out when the cancel ended the wait for the answer.
Delivered cancelledAfterUpload() {
  writeLog(L"Export cancelled by user after the upload was sent");
  return Delivered::cancelled;
}

// Written by the work; read by the command only once finished says the work is done with it.
struct UploadResult {
  UploadOutcome outcome;
  bool wholeBodySent = false;
  std::atomic<bool> finished{false};
};

}  // namespace

// The work gets copies of its inputs and shares its result: a cancelled step may outlive the
// command by its own time-outs.
Delivered pushInBackground(const DeliveryPlace& place, const std::wstring& serviceUrl,
                           const std::wstring& apiKey, const std::wstring& exportFolder) {
  struct PushResult {
    bool pushed = false;
    std::atomic<bool> finished{false};
  };
  auto result = std::make_shared<PushResult>();
  const bool uncancelled = runOffUiThread(
      place.hostWindow, place.modelName,
      [result, serviceUrl, apiKey, exportFolder](DeliveryControl& control) {
        result->pushed = pushToBridge(serviceUrl, apiKey, exportFolder, kBridgeTimeouts, &control);
        result->finished.store(true);
      });
  // as for the upload: a bridge that took the folder took it, cancel or not
  const bool pushed = result->finished.load() && result->pushed;
  if (!uncancelled && !pushed) return cancelledByUser();
  return pushed ? Delivered::yes : Delivered::no;
}

Delivered uploadInBackground(const DeliveryPlace& place, const std::wstring& serviceUrl,
                             const std::wstring& apiKey, const std::wstring& exportFolder,
                             UploadOutcome& outcome) {
  auto result = std::make_shared<UploadResult>();
  const std::wstring modelName = place.modelName;
  const bool uncancelled = runOffUiThread(
      place.hostWindow, modelName,
      [result, serviceUrl, apiKey, exportFolder, modelName](DeliveryControl& control) {
        result->outcome =
            uploadModel(serviceUrl, apiKey, exportFolder, modelName, kUploadTimeouts, &control);
        result->wholeBodySent = control.step() == DeliveryStep::awaitingAnswer;
        result->finished.store(true);
      });
  // what happened counts: an answer that arrived with the cancel is a delivery
  const bool finished = result->finished.load();
  if (!uncancelled && !(finished && result->outcome.delivered)) {
    return finished && result->wholeBodySent ? cancelledAfterUpload() : cancelledByUser();
  }
  outcome = result->outcome;
  return outcome.delivered ? Delivered::yes : Delivered::no;
}
