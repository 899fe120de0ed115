// SPDX-License-Identifier: MIT
#include "model/state.h"

// Zero-initialised before start-up sets anything.
AnimationState State;
