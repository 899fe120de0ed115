// SPDX-License-Identifier: MIT
// The browser backend: a canvas in a web page (Emscripten).
#pragma once

#include "platform/host.h"

extern const HostInterface WebHost;

// The folder the build packs the data files into; drive P: on the page.
constexpr char WebDataDrive[] = "/velmora";
