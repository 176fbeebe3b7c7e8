// Local bridge: tell a bridge service on this machine which folder holds the export, and start
// the bridge's PowerShell script when it does not answer.
#pragma once
#include <string>

#include "http_timeouts.h"

class DeliveryControl;

// POST /api/vimo/push {"folder":"..."}; true only for a status 200..299.
bool pushToBridge(const std::wstring& serviceUrl, const std::wstring& apiKey,
                  const std::wstring& exportFolder);

// Launches the script hidden with the export folder as its argument; does not wait.
void startBridgeScript(const std::wstring& scriptPath, const std::wstring& exportFolder);

// The same push with other WinHTTP time-outs (tests shorten them), under a delivery's control
// when one is given.
bool pushToBridge(const std::wstring& serviceUrl, const std::wstring& apiKey,
                  const std::wstring& exportFolder, const HttpTimeouts& timeouts,
                  DeliveryControl* control = nullptr);

// The push's JSON body: {"folder":"<folder as escaped UTF-8>"}.
std::string bridgePushBody(const std::wstring& exportFolder);
// PowerShell's parameters for running the script with the export folder as its argument.
std::wstring bridgeScriptParameters(const std::wstring& scriptPath,
                                    const std::wstring& exportFolder);
