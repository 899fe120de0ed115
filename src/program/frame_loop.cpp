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

bool FrameShown = false;  // a frame is on the screen, to be erased before the next

// The last drawn step's panel refresh: whether it ran, and its inputs. Each drawing
// call writes its colour over what lies under it and reads no pixel, so a step that
// erases the star drawn last, refreshes the panel as the last step did (or not at
// all) and draws the same star again changes no pixel: the star's pixels are the
// star's again, the panel's the panel's, and nothing else is touched.
struct PanelRefresh {
  bool Done = false;
  PanelInputs Inputs{};
};

PanelRefresh LastRefresh;
bool LeftOut = false;  // the last step

// True when the step ahead would show the picture the last one left: no velocity and
// no radius step, so the motion moves nothing and the star drawn last (nothing moves
// it between steps) is drawn again where it is; the panel frozen or refreshed with the
// inputs of the last step's refresh; and no key or break waiting. A value just changed
// costs one more drawn step; then the steps draw nothing until a key.
bool RepeatsLastStep() {
  if (State.Spin != 0.0 || State.RadiusStep != 0.0 || State.DX != 0.0 || State.DY != 0.0) return false;
  if (!State.ValuesFrozen && !(LastRefresh.Done && SamePanelInputs(LastRefresh.Inputs, CurrentPanelInputs()))) {
    return false;
  }
  return !KeyPressed();
}

// Negation that never yields -0.0, so a still axis stays a plain zero.
Real Reflect(Real Velocity) { return Velocity == 0.0 ? 0.0 : -Velocity; }

void MoveOnAxis(Real& Center, Real& Velocity, uint16_t Site) {
  Center = CheckReal(Center + Velocity, {MotionUnit, Site});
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
  State.RadiusStep = 0.0;
  MoveOnAxis(State.CenterX, State.DX, 0x0030);
  MoveOnAxis(State.CenterY, State.DY, 0x0040);
}

void DrawFrame() {
  if (!State.ValuesFrozen) RefreshValuePanel();
  if (KeyPressed()) {
    State.LastKey = ReadKey();
    ApplyKeyCommand(UpperCase(State.LastKey));
  }
  AdvanceMotion();
  NoteDrawingAt(DrawStar(State.MaxColor));
}

void EraseFrame() { NoteDrawingAt(DrawStar(0)); }

void StartFrameLoop() {
  FrameShown = false;
  LeftOut = false;
  LastRefresh = {};
}

FrameStep StepProgram() {
  LeftOut = FrameShown && !State.QuitRequested && RepeatsLastStep();
  if (LeftOut) {
    AdvanceMotion();  // moves nothing, and the panel's radius already is the vertices'
    return {false, BeginPause(FramePause)};
  }
  if (FrameShown) EraseFrame();
  FrameShown = false;
  if (State.QuitRequested) return {true, 0};
  // DrawFrame refreshes the panel first.
  LastRefresh = {!State.ValuesFrozen, CurrentPanelInputs()};
  DrawFrame();
  FrameShown = true;
  return {false, BeginPause(FramePause)};
}

bool LastStepLeftOut() { return LeftOut; }

void RunFrameLoop() {
  for (;;) {
    const FrameStep Step = StepProgram();
    if (Step.Ended) return;
    EndPause(LeftOut ? IdleUntilInput(Step.PauseEnds, FramePause) : Step.PauseEnds);
  }
}
