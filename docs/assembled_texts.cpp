// Prints every text of the installer that is built from parts, whole, for the guide's text check
// (check-message-texts.py builds and runs this with the host's g++). One text a line: where it
// comes from, a tab, the text with each line break written \n and each value the code joins in
// written as the character U+001F.
// A new builder in installed_message.cpp belongs here, once for each form of its text.
#include <cstdio>
#include <string>

#include "installed_message.h"

namespace {

const std::wstring kValue = L"\x1f";

void print(const char* where, const std::wstring& text) {
  std::string out = std::string(where) + "\t";
  for (wchar_t c : text) {
    const auto u = static_cast<char32_t>(c);
    if (u == U'\n') {
      out += "\\n";
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {  // the installer's texts stay in the Basic Multilingual Plane
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  std::puts(out.c_str());
}

}  // namespace

int main() {
  print("installedText", installedText(kValue, false));
  print("installedText(key left)", installedText(kValue, true));
  print("writeErrorText", writeErrorText(kValue, kValue, false, false));
  print("writeErrorText(access denied)", writeErrorText(kValue, kValue, true, false));
  print("writeErrorText(access denied, elevated)", writeErrorText(kValue, kValue, true, true));
  print("uninstallRefusedText", uninstallRefusedText(kValue, false));
  print("uninstallRefusedText(elevated)", uninstallRefusedText(kValue, true));
  return 0;
}
