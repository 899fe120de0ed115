// SPDX-License-Identifier: MIT
// The value panel: labels, title and help line once, the four values every frame.
#pragma once

void InitValuePanel();
void RefreshValuePanel();
