// The stored form of the API key: Base64 of CryptProtectData over the key's UTF-16 characters,
// bound to the current Windows user. Shared by the plug-in's settings and the installer.
#pragma once
#include <string>

// Stored form of a key; an empty key stays empty. When protection fails the result is empty
// as well: a key is never written in the clear, the user is asked for it again instead.
std::wstring protectApiKey(const std::wstring& key);
// Undoes the stored form. A value that is not Base64 of protected data (a key typed in plain
// text) is returned unchanged.
std::wstring unprotectApiKey(const std::wstring& stored);
