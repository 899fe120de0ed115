// SPDX-License-Identifier: MIT
// The value panel: labels, title and help line once, the four values every frame.
#pragma once

#include <cstdint>

#include "model/state.h"

void InitValuePanel();
void RefreshValuePanel();

// What a refresh's pixels depend on, the text style and layout being fixed after
// InitValuePanel: the four values, and how far the values drawn before reached (the
// refresh clears what they left beyond the value box).
struct PanelInputs {
  Real Values[PanelRows];
  int16_t ValueRight[PanelRows];
};
PanelInputs CurrentPanelInputs();
// Bit for bit: a zero that changed its sign counts as a change.
bool SamePanelInputs(const PanelInputs& A, const PanelInputs& B);
