// SPDX-License-Identifier: MIT
// The browser backend: a canvas in a web page (Emscripten).
#pragma once

#include "platform/host.h"

extern const HostInterface WebHost;

// After each step: Idle when the program's steps are left out until an input arrives.
// If nothing waits in the host either (no event, no controller announced, nothing
// held), the page lets the pauses pass without running the program, counting the
// frames it would have shown, until the page hands it an input.
void SetWebIdle(bool Idle);

// The folder the build packs the data files into; drive P: on the page.
constexpr char WebDataDrive[] = "/velmora";
