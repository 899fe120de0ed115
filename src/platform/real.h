// SPDX-License-Identifier: MIT
// The program's floating-point type: the run-time checks take it, so it lives here.
#pragma once

using Real = double;
