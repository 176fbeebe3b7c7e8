// The stored form of the API key: Base64 of CryptProtectData over the key's UTF-16 characters,
// bound to the current Windows user. Shared by the plug-in's settings and the installer.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <string>

// Stored form of a key; an empty key stays empty. When protection fails the result is empty
// as well: a key is never written in the clear, the user is asked for it again instead.
std::wstring protectApiKey(const std::wstring& key);
// Undoes the stored form. A value that is protected data this user cannot decrypt (protected
// for another Windows user, or damaged) gives an empty key, so that the user is asked for it.
// Any other value (a key typed in plain text) is returned unchanged.
std::wstring unprotectApiKey(const std::wstring& stored);

// The call behind protectApiKey: CryptProtectData, unless a test has put a failing one in its
// place. Null puts CryptProtectData back. Returns the call that was in place.
using ProtectDataCall = decltype(&CryptProtectData);
ProtectDataCall replaceProtectDataCall(ProtectDataCall call);
