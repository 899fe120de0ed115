// SPDX-License-Identifier: MIT
// Windows only: the text conversions the file and console calls need. The platform
// layer keeps text in UTF-8; Windows takes UTF-16.
#pragma once

#include <cstddef>

// UTF-8 to UTF-16 with its terminating zero; false when the text is not valid
// UTF-8 or does not fit.
bool Utf8ToWide(const char* Utf8, wchar_t* Out, std::size_t Capacity);
// UTF-16 to UTF-8 with its terminating zero; false when it does not fit or holds
// a lone surrogate.
bool WideToUtf8(const wchar_t* Wide, char* Out, std::size_t Capacity);
