// SPDX-License-Identifier: MIT
#include "program/frame_loop.h"

#include "draw/panel.h"
#include "draw/star.h"
#include "model/state.h"
#include "platform/crt.h"
#include "platform/runtime.h"
#include "program/commands.h"

namespace {

// Advances and draws one frame from the shared State, taking at most one waiting key before the
// motion so that it acts in the same frame. EraseFrame draws the star in colour 0, so it must run
// before AdvanceMotion moves the star on.
constexpr uint16_t MotionUnit = 0x0002;

// Negation that never yields -0.0, so a still axis stays a plain zero.
Real Reflect(Real Velocity) { return Velocity == 0.0 ? 0.0 : -Velocity; }

void StepAxis(Real& Center, Real& Velocity, uint16_t Site) {
  Center = CheckReal(Center + Velocity, {MotionUnit, Site});
  // A step past an edge is taken back: from 1.0 with velocity 0.5 the centre reaches 1.5, the
  // velocity turns to -0.5 and the centre returns to 1.0.
  if (Center > 1.0 || Center < -1.0) {
    Velocity = Reflect(Velocity);
    Center = CheckReal(Center + Velocity, {MotionUnit, Site});
  }
}

}  // namespace

uint8_t UpperCase(uint8_t Code) {
  return (Code >= 'a' && Code <= 'z') ? static_cast<uint8_t>(Code - ('a' - 'A')) : Code;
}

void AdvanceMotion() {
  for (PolarVertex& Vertex : State.Vertices) {
    Vertex.Radius = CheckReal(Vertex.Radius + State.RadiusStep, {MotionUnit, 0x0010});
    Vertex.Angle = CheckReal(Vertex.Angle + State.Spin, {MotionUnit, 0x0020});
  }
  State.ShownRadius = State.Vertices[0].Radius;
  // Cleared so that one key press changes the radii once; Spin and the velocities persist.
  State.RadiusStep = 0.0;
  StepAxis(State.CenterX, State.DX, 0x0030);
  StepAxis(State.CenterY, State.DY, 0x0040);
}

void DrawFrame() {
  if (!State.ValuesFrozen) RefreshValuePanel();
  if (KeyPressed()) {
    State.LastKey = ReadKey();
    ApplyKeyCommand(UpperCase(State.LastKey));
  }
  AdvanceMotion();
  DrawStar(State.MaxColor);
}

void EraseFrame() { DrawStar(0); }
