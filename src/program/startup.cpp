// SPDX-License-Identifier: MIT
#include "program/startup.h"

#include "draw/panel.h"
#include "draw/star.h"
#include "model/state.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/pad.h"
#include "platform/runtime.h"
#include "program/commands.h"
#include "program/frame_loop.h"

namespace {

// Brings the program up in a fixed order, runs it and shuts it down. Detection and graphics
// start-up both report failure as a negative State.GraphDriver, which ends the process with code 1
// or 2; the values the frame loop relies on are set only after both succeed.
constexpr char DriverDirectory[] = "P:\\Graph";
constexpr char Bell = 7;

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

  // The limits depend on the mode just opened, so they are read only after InitGraph.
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
  InitValuePanel();
  // Clears the loop's own record, so the first step finds no earlier frame to erase.
  StartFrameLoop();
}

void EndProgram() {
  CloseGraph();
  Halt(0);
}

void RunProgram() {
  StartProgram();
  RunFrameLoop();
  EndProgram();
}
