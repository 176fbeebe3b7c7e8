// Cloud delivery of one export: optimize, pack, POST the archive, read the editor address.
#pragma once
#include <string>

// Runs the whole cloud delivery for the export folder (which holds modelName + ".obj").
// True only when the service answered 200..299; editorUrl is then set. On failure errorText
// holds the reason to show the user. Both outputs are passed in empty.
bool uploadToCloud(const std::wstring& serviceUrl, const std::wstring& apiKey,
                   const std::wstring& exportFolder, const std::wstring& modelName,
                   std::wstring& editorUrl, std::wstring& errorText);

// The string value of "key" in a JSON answer body, found by a minimal scanner; empty if none.
std::string jsonStringValue(const std::string& body, const std::string& key);
