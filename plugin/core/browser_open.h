// Opening an address in the user's browser.
#pragma once
#include <string>

// ShellExecuteW "open" with COM initialised on the calling thread, as the shell requires; a
// thread the host set up for COM keeps its own setting. The result is not examined.
void openInBrowser(const std::wstring& address);
