#include "background_delivery.h"

#include <memory>

#include "bridge_push.h"
#include "cloud_upload.h"
#include "delivery_thread.h"
#include "log.h"

namespace {

Delivered cancelledByUser() {
  writeLog(L"Export cancelled by user");
  return Delivered::cancelled;
}

struct UploadResult {
  bool delivered = false;
  std::wstring editorUrl;
  std::wstring errorText;
};

}  // namespace

// The work gets copies of its inputs and shares its result: a cancelled step may outlive the
// command by its own time-outs.
Delivered pushInBackground(const DeliveryPlace& place, const std::wstring& serviceUrl,
                           const std::wstring& apiKey, const std::wstring& exportFolder) {
  auto pushed = std::make_shared<bool>(false);
  if (!runOffUiThread(place.hostWindow, place.modelName,
                      [pushed, serviceUrl, apiKey, exportFolder] {
                        *pushed = pushToBridge(serviceUrl, apiKey, exportFolder);
                      })) {
    return cancelledByUser();
  }
  return *pushed ? Delivered::yes : Delivered::no;
}

Delivered uploadInBackground(const DeliveryPlace& place, const std::wstring& serviceUrl,
                             const std::wstring& apiKey, const std::wstring& exportFolder,
                             std::wstring& editorUrl, std::wstring& errorText) {
  auto result = std::make_shared<UploadResult>();
  const std::wstring modelName = place.modelName;
  if (!runOffUiThread(place.hostWindow, modelName,
                      [result, serviceUrl, apiKey, exportFolder, modelName] {
                        result->delivered = uploadToCloud(serviceUrl, apiKey, exportFolder,
                                                          modelName, result->editorUrl,
                                                          result->errorText);
                      })) {
    return cancelledByUser();
  }
  editorUrl = result->editorUrl;
  errorText = result->errorText;
  return result->delivered ? Delivered::yes : Delivered::no;
}
