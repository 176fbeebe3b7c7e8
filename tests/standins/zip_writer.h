// A small ZIP writer for the tar and PowerShell stand-ins: stored entries (no compression)
// with correct CRC-32, names in UTF-8, folders as entries of their own.
// No ZIP64: every entry and the whole archive stay below 4 GiB.
#pragma once
#include <string>
#include <vector>

// The CRC-32 of ZIP (polynomial 0xEDB88320), continued from crc.
unsigned long crc32Update(unsigned long crc, const void* data, size_t size);

// How entry names are written.
enum class ZipNames {
  // "/" between folders, the UTF-8 flag (bit 11) on every entry
  slashUtf8,
  // as Windows PowerShell 5.1's Compress-Archive (.NET's ZipArchive) writes them: "\" between
  // folders, the UTF-8 flag only on names that are not plain ASCII
  compressArchive,
};

// Writes archivePath holding sources, each either a file (entry named after its base name) or
// a folder (an entry for it and, recursively, for everything in it). Returns false with a
// reason when a source cannot be read or the archive cannot be written.
bool writeZipArchive(const std::wstring& archivePath, const std::vector<std::wstring>& sources,
                     std::wstring& reason, ZipNames names = ZipNames::slashUtf8);

// Every entry of folder (files and folders, hidden ones included), as full paths, sorted:
// what the wildcard "*" matches there.
std::vector<std::wstring> folderEntries(const std::wstring& folder);
