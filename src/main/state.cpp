// SPDX-License-Identifier: MIT
#include "main/state.h"

// Zero-initialised before start-up sets anything.
AnimationState State;
