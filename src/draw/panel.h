// SPDX-License-Identifier: MIT
// The value panel: labels, title and help line once, the four values every frame.
#pragma once

#include <cstdint>

#include "model/state.h"
#include "model/types.h"

// Angle, Radius, DX and DY, top to bottom.
constexpr int PanelRows = 4;

void InitValuePanel();
// Draws the four values, unless they are the texts already shown and nothing has been
// drawn over the panel since (then it would change no pixel).
void RefreshValuePanel();
// Something is drawn within Box (screen pixels, the whole screen's viewport): where
// that may reach the panel, the next refresh draws it again.
void NoteDrawingAt(const ScreenBox& Box);
// Whether the panel shows the texts it drew last, nothing drawn over them since.
bool PanelIntact();
// The next refresh draws the values again (the picture under the panel was lost).
void ForgetPanel();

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
