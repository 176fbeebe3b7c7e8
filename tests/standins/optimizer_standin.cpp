// Stand-in for vimo-opt.exe where a test needs only its outward behaviour:
// "vimo-opt.exe <input.obj> <output.obj>" writes a short OBJ to the output and exits 0.
// Knobs (README.md) make it fail, hang or write nothing.
#include <windows.h>

#include <cstdio>
#include <string>

#include "standin_common.h"

int wmain(int argc, wchar_t** argv) {
  const wchar_t kRole[] = L"OPTIMIZER";
  const int exitCode = standinPrologue(kRole);
  if (argc != 3) {
    fwprintf(stderr, L"usage: vimo-opt <input.obj> <output.obj>\n");
    return 2;
  }
  if (knob(kRole, L"NO_OUTPUT").empty()) {
    HANDLE out = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 3;
    const char text[] = "# optimized\no model\nv 0 0 0\n";
    DWORD written = 0;
    WriteFile(out, text, sizeof(text) - 1, &written, nullptr);
    // a hang in the middle of writing: the output stays open, unshared, until the end
    int hangMs = knobNumber(kRole, L"HANG_WRITING_MS", 0);
    if (hangMs > 0) Sleep(static_cast<DWORD>(hangMs));
    CloseHandle(out);
  }
  return exitCode;
}
