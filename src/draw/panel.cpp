#include "draw/panel.h"

#include "main/state.h"

void InitValuePanel() { State.ShownRadius = 0.0; }

void RefreshValuePanel() {}
