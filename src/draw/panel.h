// SPDX-License-Identifier: MIT
// The value panel: labels, title and help line once, the four values every frame.
#pragma once

void InitValuePanel();
// Draws the four values, unless they are the texts already shown and nothing has been
// drawn over the panel since (then it would change no pixel).
void RefreshValuePanel();
// Something is drawn within X1..X2 x Y1..Y2 (screen pixels, the whole screen's
// viewport): where that may reach the panel, the next refresh draws it again.
void NoteDrawingAt(int X1, int Y1, int X2, int Y2);
