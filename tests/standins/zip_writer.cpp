/*
 * Builds a ZIP archive in memory, with every entry stored uncompressed, and writes it to disk in
 * one call. collect flattens the sources into a list with each folder ahead of its contents;
 * writeZipArchive then appends a header and the data per entry, keeping in a Written what the
 * central directory must repeat. The directory and the end record follow, using offsets that are
 * simply positions in the archive string.
 */
#include "zip_writer.h"

#include "standin_common.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace {

struct Entry {
  std::string name;  // UTF-8, forward slashes, "/" at the end for a folder
  std::wstring path;
  bool folder = false;
};

// Facts about an entry already appended; offset is where its local header starts in the archive.
struct Written {
  std::string name;
  uint32_t crc = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
  uint32_t flags = 0;
  bool folder = false;
};

std::wstring baseName(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool isFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void collect(const std::wstring& path, const std::string& name, char separator,
             std::vector<Entry>& out) {
  if (!isFolder(path)) {
    out.push_back({name, path, false});
    return;
  }
  // The separator both marks a folder and joins its children: with '\\', a folder "a" holding
  // "b.txt" gives "a\" and then "a\b.txt".
  out.push_back({name + separator, path, true});
  for (const std::wstring& child : folderEntries(path)) {
    collect(child, name + separator + utf8(baseName(child)), separator, out);
  }
}

bool plainAscii(const std::string& name) {
  for (unsigned char c : name) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool readWhole(const std::wstring& path, std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  // ZIP size fields and ReadFile's count are 32 bits wide, so larger files are refused. 0xFFFFFFFF
  // itself is out too, as ZIP reserves it to point to ZIP64 sizes.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0xFFFFFFFFLL;
  if (ok) {
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    // An empty file needs no read; a read that comes up short counts as a failure.
    ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got,
                                    nullptr) && got == bytes.size());
  }
  CloseHandle(file);
  return ok;
}

// ZIP numbers are little-endian, so the low byte goes first: put32 of 0x04034b50 yields the bytes
// 50 4B 03 04, which begin with "PK".
void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

constexpr uint32_t kDosTime = 0;              // 00:00:00
// The year counts from 1980, so 44 is 2024. With fixed stamps, the same names and contents give
// the same archive bytes.
constexpr uint32_t kDosDate = (44 << 9) | (1 << 5) | 1;  // 2024-01-01
constexpr uint32_t kUtf8Names = 1 << 11;

}  // namespace

// Inverting on entry and exit lets calls be chained: start with 0 and pass each result back in for
// the next block. No data returns crc unchanged, so folders and empty files get 0.
unsigned long crc32Update(unsigned long crc, const void* data, size_t size) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  uint32_t c = static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Returns full paths, sorted so that the order does not depend on the file system. The result is
// empty both for an empty folder and for one that cannot be searched.
std::vector<std::wstring> folderEntries(const std::wstring& folder) {
  std::vector<std::wstring> entries;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") entries.push_back(folder + L"\\" + name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool writeZipArchive(const std::wstring& archivePath, const std::vector<std::wstring>& sources,
                     std::wstring& reason, ZipNames names) {
  const bool compressArchive = names == ZipNames::compressArchive;
  std::vector<Entry> entries;
  for (const std::wstring& source : sources) {
    // collect would take a missing path for a file, so it is caught here with its own reason.
    if (GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
      reason = source + L": Cannot stat";
      return false;
    }
    collect(source, utf8(baseName(source)), compressArchive ? '\\' : '/', entries);
  }

  std::string archive;
  std::vector<Written> written;
  for (const Entry& entry : entries) {
    std::string data;
    if (!entry.folder && !readWhole(entry.path, data)) {
      reason = entry.path + L": Cannot read";
      return false;
    }
    // In compressArchive mode "a.txt" gets 0 and only non-ASCII names get the UTF-8 flag;
    // otherwise every entry carries it.
    const uint32_t flags = compressArchive && plainAscii(entry.name) ? 0 : kUtf8Names;
    // archive.size() must be taken before the header below is appended, since the directory has to
    // point at the header's first byte.
    Written w{entry.name, static_cast<uint32_t>(crc32Update(0, data.data(), data.size())),
              static_cast<uint32_t>(data.size()), static_cast<uint32_t>(archive.size()), flags,
              entry.folder};
    put32(archive, 0x04034b50);
    put16(archive, 10);  // version needed: stored
    put16(archive, w.flags);
    put16(archive, 0);  // method: stored
    put16(archive, kDosTime);
    put16(archive, kDosDate);
    put32(archive, w.crc);
    put32(archive, w.size);
    put32(archive, w.size);
    put16(archive, static_cast<uint32_t>(w.name.size()));
    put16(archive, 0);
    archive += w.name;
    archive += data;
    written.push_back(w);
  }
  const uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
  for (const Written& w : written) {
    put32(archive, 0x02014b50);
    put16(archive, 20);  // made by: MS-DOS, 2.0
    put16(archive, 10);
    put16(archive, w.flags);
    put16(archive, 0);
    put16(archive, kDosTime);
    put16(archive, kDosDate);
    put32(archive, w.crc);
    put32(archive, w.size);
    put32(archive, w.size);
    put16(archive, static_cast<uint32_t>(w.name.size()));
    put16(archive, 0);  // extra
    put16(archive, 0);  // comment
    put16(archive, 0);  // disk
    put16(archive, 0);  // internal attributes
    // The low byte holds the MS-DOS attributes, in line with the "made by" value above.
    put32(archive, w.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
    put32(archive, w.offset);
    archive += w.name;
  }
  const uint32_t directorySize = static_cast<uint32_t>(archive.size()) - directoryOffset;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<uint32_t>(written.size()));
  put16(archive, static_cast<uint32_t>(written.size()));
  put32(archive, directorySize);
  put32(archive, directoryOffset);
  put16(archive, 0);

  // The target is opened only after all sources were read, so an earlier failure leaves an
  // existing archive as it was.
  HANDLE file = CreateFileW(archivePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = archivePath + L": Cannot create";
    return false;
  }
  DWORD done = 0;
  bool ok = WriteFile(file, archive.data(), static_cast<DWORD>(archive.size()), &done, nullptr) &&
            done == archive.size();
  // The handle was opened without sharing, so it must be closed before DeleteFileW can remove a
  // partly written archive.
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(archivePath.c_str());
    reason = archivePath + L": Cannot write";
  }
  return ok;
}
