// SPDX-License-Identifier: MIT
#include "draw/panel.h"

#include <cstring>
#include <string_view>

#include "draw/format_value.h"
#include "model/state.h"
#include "platform/graph.h"
#include "platform/text.h"

namespace {

constexpr uint16_t ValueColor = 7;
constexpr int16_t BoxMargin = 5;  // the box starts this far left of the values

// The values in their rows, top to bottom.
constexpr Real AnimationState::*RowValues[PanelRows] = {
    &AnimationState::Spin, &AnimationState::ShownRadius, &AnimationState::DX, &AnimationState::DY};

// What the panel last drew, so a refresh that would draw the same again is skipped.
struct PanelCache {
  // Right edge of the value text last drawn in each row, so a shorter value can
  // clear what a longer one left beyond the value box.
  int16_t ValueRight[PanelRows];
  // The texts last drawn, and whether the panel still shows them as drawn: the same
  // texts are not drawn again over a panel nothing has drawn over since.
  ValueText DrawnValues[PanelRows];
  bool Intact;
};

PanelCache Cache;

int16_t RowTop(int Row) { return static_cast<int16_t>(Row * State.LineHeight); }

// A value text wider than the box leaves its tail outside it; clear what the last
// text of each row covered there, so no digit of an older value stays on screen.
void ClearTailsBeyond(int16_t BoxRight) {
  for (int Row = 0; Row < PanelRows; ++Row) {
    const int16_t Right = Cache.ValueRight[Row] < State.MaxX ? Cache.ValueRight[Row] : State.MaxX;
    if (Right <= BoxRight) continue;
    SetViewPort(static_cast<int16_t>(BoxRight + 1), RowTop(Row), Right,
                static_cast<int16_t>(RowTop(Row) + State.LineHeight), true);
    ClearViewPort();
  }
}

bool SameText(const ValueText& Drawn, std::string_view Text) {
  return std::string_view(Drawn.Chars, Drawn.Length) == Text;
}

}  // namespace

void NoteDrawingAt(const ScreenBox& Box) {
  const int X1 = Box.X1, Y1 = Box.Y1, X2 = Box.X2, Y2 = Box.Y2;
  // All a refresh writes: the box, the tails beyond it, and the values' strokes, which
  // may reach below their row and past their width; bounded generously, which only
  // draws the panel again a little more often.
  int Right = State.ValueX + State.ValueWidth;
  for (const int16_t Tail : Cache.ValueRight) Right = Tail > Right ? Tail : Right;
  const int Margin = State.LineHeight;
  if (X2 >= State.ValueX - BoxMargin && X1 <= Right + Margin && Y1 <= (PanelRows + 1) * State.LineHeight &&
      Y2 >= -Margin) {
    Cache.Intact = false;
  }
}

void InitValuePanel() {
  SetTextStyle(TriplexFont, HorizDir, 1);
  State.LineHeight = TextHeight("Radius=");
  State.ValueX = TextWidth("Radius= ");
  State.ValueWidth = TextWidth("00000");
  State.ShownRadius = 0.0;
  Cache = PanelCache{};
  OutTextXY(0, RowTop(0), "Angle = ");
  OutTextXY(0, RowTop(1), "Radius= ");
  OutTextXY(0, RowTop(2), "DX    = ");
  OutTextXY(0, RowTop(3), "DY    = ");
  OutTextXY(static_cast<int16_t>(State.MaxX / 2), 0, "Velmora");
  OutTextXY(0, static_cast<int16_t>(State.MaxY - 2 * State.LineHeight),
            "Press spacebar to toggle value display, ESC to quit.");
}

void RefreshValuePanel() {
  SetColor(ValueColor);
  bool Same = Cache.Intact;
  for (int Row = 0; Row < PanelRows; ++Row) {
    const std::string_view Text = FormatValue(State.*RowValues[Row], State.Text);
    ValueText& Drawn = Cache.DrawnValues[Row];
    if (SameText(Drawn, Text)) continue;
    Same = false;
    std::memcpy(Drawn.Chars, Text.data(), Text.size());
    Drawn.Chars[Text.size()] = '\0';
    Drawn.Length = static_cast<uint16_t>(Text.size());
  }
  if (Same) return;
  const int16_t BoxRight = static_cast<int16_t>(State.ValueX + State.ValueWidth);
  SetViewPort(static_cast<int16_t>(State.ValueX - BoxMargin), 0, BoxRight,
              static_cast<int16_t>(PanelRows * State.LineHeight), true);
  ClearViewPort();
  ClearTailsBeyond(BoxRight);
  SetViewPort(0, 0, State.MaxX, State.MaxY, true);
  for (int Row = 0; Row < PanelRows; ++Row) {
    const char* Text = Cache.DrawnValues[Row].Chars;
    OutTextXY(State.ValueX, RowTop(Row), Text);
    // A stroke may reach a pixel past the advance width.
    Cache.ValueRight[Row] = static_cast<int16_t>(State.ValueX + TextWidth(Text) + 1);
  }
  Cache.Intact = true;
}

bool PanelIntact() { return Cache.Intact; }

void ForgetPanel() { Cache.Intact = false; }

PanelInputs CurrentPanelInputs() {
  PanelInputs Inputs{};
  for (int Row = 0; Row < PanelRows; ++Row) {
    Inputs.Values[Row] = State.*RowValues[Row];
    Inputs.ValueRight[Row] = Cache.ValueRight[Row];
  }
  return Inputs;
}

bool SamePanelInputs(const PanelInputs& A, const PanelInputs& B) {
  return std::memcmp(A.Values, B.Values, sizeof A.Values) == 0 &&
         std::memcmp(A.ValueRight, B.ValueRight, sizeof A.ValueRight) == 0;
}
