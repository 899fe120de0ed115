// SPDX-License-Identifier: MIT
// The window's own icon, drawn at build time by tools/make_icon.py from the same
// star as the desktop's and the other hosts' icons: the values of the X property
// _NET_WM_ICON (for each size its width, height and 0xAARRGGBB pixels).
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint32_t WindowIcon[];
extern const std::size_t WindowIconLength;
