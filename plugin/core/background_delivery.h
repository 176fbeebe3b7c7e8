// The export command's two deliveries, run off the UI thread (delivery_thread.h): the push to
// the local bridge and the cloud upload, each with its progress window and Cancel.
#pragma once
#include <windows.h>

#include <string>

#include "cloud_upload.h"

// Where a delivery runs: the host's window (disabled meanwhile, owner of the progress window)
// and the model's name that the progress window shows.
struct DeliveryPlace {
  HWND hostWindow;
  std::wstring modelName;
};

// A cancelled delivery has logged that the user cancelled it and shows nothing more.
enum class Delivered { yes, no, cancelled };

// pushToBridge on the delivering thread.
Delivered pushInBackground(const DeliveryPlace& place, const std::wstring& serviceUrl,
                           const std::wstring& apiKey, const std::wstring& exportFolder);

// The cloud upload on the delivering thread; outcome as the upload found it (unless cancelled).
Delivered uploadInBackground(const DeliveryPlace& place, const std::wstring& serviceUrl,
                             const std::wstring& apiKey, const std::wstring& exportFolder,
                             UploadOutcome& outcome);
