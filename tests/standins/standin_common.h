// What every program stand-in does: record how it was started, and read its knobs from the
// environment it inherited (VIMO_STANDIN_<ROLE>_...; see README.md).
#pragma once
#include <string>

// Appends "program=", "command=" and "folder=" lines and an empty line, UTF-8, to the file
// named by VIMO_STANDIN_RECORD, or else to "<this exe>.record.txt" beside the program.
// UTF-16 to UTF-8, for records and archive entry names.
std::string utf8(const std::wstring& text);

void recordInvocation();

// The knob VIMO_STANDIN_<role>_<name>, empty when unset.
std::wstring knob(const wchar_t* role, const wchar_t* name);
// The knob as a number; fallback when unset or not a number.
int knobNumber(const wchar_t* role, const wchar_t* name, int fallback);

// Applies the shared knobs: sleeps SLEEP_MS first. Returns the exit code EXIT asks for (0 when
// unset); the caller exits with it after doing (or, with NO_ARCHIVE, not doing) its work.
int standinPrologue(const wchar_t* role);
