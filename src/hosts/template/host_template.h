// SPDX-License-Identifier: MIT
// The smallest host: every member of the host table, and no output. A new backend
// starts as a copy of this folder.
#pragma once

#include "platform/host.h"

extern const HostInterface TemplateHost;
