// What both Win32 probes need to tell Wine apart from Windows.
#pragma once

#include <windows.h>

#include "checks.h"

inline constexpr UINT kAboutWine = SC_SCREENSAVE + 1;

// Wine keeps a program's menus and icon handles to that program; what only Windows can tell is
// reported as skipped there rather than passed.
inline bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
