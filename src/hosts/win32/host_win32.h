// SPDX-License-Identifier: MIT
// The Windows backend: a native window through the Win32 API and GDI.
#pragma once

#include "platform/host.h"

extern const HostInterface Win32Host;
