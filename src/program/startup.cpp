// SPDX-License-Identifier: MIT
#include "program/startup.h"

#include "draw/panel.h"
#include "draw/star.h"
#include "model/state.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/runtime.h"
#include "platform/pad.h"
#include "program/commands.h"
#include "program/frame_loop.h"

namespace {

constexpr char DriverDirectory[] = "P:\\Graph";
constexpr char Bell = 7;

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

}  // namespace

void StartProgram() {
  UsePadCommands(ProgramPadCommands());
  StartRuntime();
  StartGraph();
  StartConsole();

  DetectGraph(State.GraphDriver, State.GraphMode);
  if (State.GraphDriver < 0) {
    ConsoleWrite("No graphics hardware detected");
    ConsoleWriteChar(Bell);
    ConsoleWriteLn();
    Halt(1);
  }

  InitGraph(State.GraphDriver, State.GraphMode, DriverDirectory);
  if (State.GraphDriver < 0) {
    ConsoleWrite("InitGraph (");
    ConsoleWrite(GraphErrorMsg(State.GraphDriver));
    ConsoleWrite(")");
    ConsoleWriteLn();
    Halt(2);
  }

  State.MaxX = GetMaxX();
  State.MaxY = GetMaxY();
  State.MaxColor = GetMaxColor();

  State.ValuesFrozen = false;
  State.CenterX = 0.0;
  State.CenterY = 0.0;
  InitVertices();
  State.Spin = 0.0;
  State.RadiusStep = 0.0;
  State.DX = 0.0;
  State.DY = 0.0;
  State.QuitRequested = false;
  FrameShown = false;
  LeftOut = false;
  InitValuePanel();
}

void EndProgram() {
  CloseGraph();
  Halt(0);
}

uint64_t StepProgram() {
  LeftOut = FrameShown && !State.QuitRequested && RepeatsLastStep();
  if (LeftOut) {
    AdvanceMotion();  // moves nothing, and the panel's radius already is the vertices'
    return BeginPause(FramePause);
  }
  if (FrameShown) EraseFrame();
  if (State.QuitRequested) EndProgram();
  // DrawFrame refreshes the panel first.
  LastRefresh = {!State.ValuesFrozen, CurrentPanelInputs()};
  DrawFrame();
  FrameShown = true;
  return BeginPause(FramePause);
}

bool LastStepLeftOut() { return LeftOut; }

void RunProgram() {
  StartProgram();
  for (;;) {
    uint64_t PauseEnds = StepProgram();
    if (LeftOut) PauseEnds = IdleUntilInput(PauseEnds, FramePause);
    EndPause(PauseEnds);
  }
}
