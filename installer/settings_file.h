// The first vimo.ini of an installed plug-in: its text from the window's fields, and its bytes
// (UTF-16 little-endian with the byte-order mark, so the profile reader sees it as Unicode).
#pragma once
#include <functional>
#include <string>

// Turns a typed key into its stored form; empty when the key cannot be protected.
using KeyProtection = std::function<std::wstring(const std::wstring& key)>;

// The whole settings text, every line ending in CR LF. An empty address becomes the plug-in's
// default address; the key goes in its protected stored form (an empty key stays empty).
// Address and key are otherwise taken exactly as typed.
std::wstring buildSettingsText(bool oneClick, const std::wstring& serviceAddress,
                               const std::wstring& apiKey);

// Replaces the file at path with FF FE and the text in UTF-16LE, no terminating NUL.
// True only when the file was opened and every byte reached it; on false GetLastError tells
// why.
bool writeSettingsFile(const std::wstring& path, const std::wstring& text);

// The address an install stores for what was typed: the plug-in's default for an empty field.
std::wstring installedServiceAddress(const std::wstring& typed);

enum class SettingsWrite { written, keyNotProtected, fileFailed, accountFileFailed };

// Builds the settings text with the given protection and writes it to path. A non-empty key
// that comes back from the protection empty writes nothing: the file would hold no key while
// the user believes it saved. On fileFailed GetLastError tells why.
SettingsWrite writeInstalledSettings(const std::wstring& path, bool oneClick,
                                     const std::wstring& serviceAddress,
                                     const std::wstring& apiKey, const KeyProtection& protect);
