// SPDX-License-Identifier: MIT
// The window backend: a real window through SDL2 on X11 or Wayland.
#pragma once

#include "platform/host.h"

extern const HostInterface SdlHost;
