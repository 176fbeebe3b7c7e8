/*
 * Turns the API key into one line of text for storage and back: its UTF-16 bytes go through
 * Windows data protection and the result is written as Base64. Reading tells three cases apart: a
 * value that decrypts, a protected value that does not, which gives an empty key, and text that
 * was never protected, which is returned as stored. Protection is tied to the Windows user, so a
 * value brought from another account normally reads as empty.
 */
#include "key_protection.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

namespace {

// Used by protectApiKey alone; decrypting and the header probe call Windows directly. It has no
// lock, so it must not be swapped while another thread protects a key.
ProtectDataCall g_protectData = CryptProtectData;

// Frees a DATA_BLOB filled by the data-protection functions.
struct LocalBlob {
  // Starts out null, so a call that fails without filling it leaves nothing to free.
  DATA_BLOB blob{0, nullptr};
  ~LocalBlob() { if (blob.pbData) LocalFree(blob.pbData); }
};

std::wstring toBase64(const BYTE* data, DWORD size) {
  // Without NOCRLF the text would contain line breaks.
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD chars = 0;
  if (!CryptBinaryToStringW(data, size, flags, nullptr, &chars) || chars == 0) return {};
  std::wstring text(chars, L'\0');
  if (!CryptBinaryToStringW(data, size, flags, text.data(), &chars)) return {};
  text.resize(chars);  // the second call reports the length without the terminator
  return text;
}

bool fromBase64(const std::wstring& text, std::vector<BYTE>& out) {
  DWORD size = 0;
  if (!CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            nullptr, &size, nullptr, nullptr) || size == 0)
    return false;
  out.assign(size, 0);
  return CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              out.data(), &size, nullptr, nullptr) != FALSE;
}

// Every blob of the data-protection functions starts with the same 20 bytes, the blob version
// and the provider's identifier: Windows' own below, or those of the implementation at hand,
// taken from a fresh blob.
constexpr size_t kBlobHeaderSize = 20;
constexpr BYTE kWindowsBlobHeader[kBlobHeaderSize] = {
    0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15,
    0xD1, 0x11, 0x8C, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x97, 0xEB};

// The size is tested first, so that memcmp does not read past the end of short data.
bool startsWith(const std::vector<BYTE>& data, const BYTE* header) {
  return data.size() >= kBlobHeaderSize && memcmp(data.data(), header, kBlobHeaderSize) == 0;
}

bool isProtectedBlob(const std::vector<BYTE>& data) {
  if (startsWith(data, kWindowsBlobHeader)) return true;
  // The byte's value does not matter: it is protected only to see which header this system writes.
  BYTE probe = 0;
  DATA_BLOB in{1, &probe};
  LocalBlob sample;
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &sample.blob) ||
      sample.blob.cbData < kBlobHeaderSize)
    return false;
  return startsWith(data, sample.blob.pbData);
}

}  // namespace

ProtectDataCall replaceProtectDataCall(ProtectDataCall call) {
  // The former call is returned so that the caller can put it back later.
  ProtectDataCall previous = g_protectData;
  g_protectData = call ? call : CryptProtectData;
  return previous;
}

std::wstring protectApiKey(const std::wstring& key) {
  if (key.empty()) return {};
  // The size is in bytes without a terminator: a key of 10 characters gives 20 bytes, and
  // unprotectApiKey divides by the character size again.
  DATA_BLOB in{static_cast<DWORD>(key.size() * sizeof(wchar_t)),
               reinterpret_cast<BYTE*>(const_cast<wchar_t*>(key.data()))};
  LocalBlob out;
  // UI_FORBIDDEN makes the call fail instead of showing a prompt. An empty result for a non-empty
  // key means failure; the plain key is not returned in its place.
  if (!g_protectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                     &out.blob))
    return {};
  return toBase64(out.blob.pbData, out.blob.cbData);
}

std::wstring unprotectApiKey(const std::wstring& stored) {
  if (stored.empty()) return {};
  std::vector<BYTE> raw;
  if (!fromBase64(stored, raw)) return stored;
  DATA_BLOB in{static_cast<DWORD>(raw.size()), raw.data()};
  LocalBlob out;
  // Decoding alone proves nothing, because a plain key can be valid Base64: "abcd1234" decodes to
  // 6 bytes, fails here, is too short for the 20-byte header and so comes back unchanged.
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob))
    return isProtectedBlob(raw) ? std::wstring() : stored;
  return std::wstring(reinterpret_cast<const wchar_t*>(out.blob.pbData),
                      out.blob.cbData / sizeof(wchar_t));
}
