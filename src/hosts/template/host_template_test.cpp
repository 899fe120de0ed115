// SPDX-License-Identifier: MIT
#include "hosts/template/host_template.h"

#include <gtest/gtest.h>

#include "model/state.h"
#include "platform/crt.h"
#include "platform/dos_path.h"
#include "platform/graph.h"
#include "platform/host.h"
#include "program/frame_loop.h"
#include "program/startup.h"
#include "support/test_kit.h"

namespace {

// The whole program on the template: start-up opens its screen, the steps pause on
// its clock, and graphics closes it; Exit alone is left to the run of its program.
TEST(TemplateHost, RunsTheProgramThroughEveryMember) {
  const HostInterface& Host = TemplateHost;
  for (const bool Filled : {Host.Detect != nullptr, Host.OpenScreen != nullptr, Host.Present != nullptr,
                            Host.PollEvents != nullptr, Host.TicksUs != nullptr, Host.SleepUs != nullptr,
                            Host.WaitForInput != nullptr,
                            Host.ConsoleWrite != nullptr, Host.CloseScreen != nullptr, Host.Exit != nullptr}) {
    ASSERT_TRUE(Filled);
  }
  SetDataDrive(BuiltDataDrive());
  UseHost(TemplateHost);
  State = AnimationState{};
  StartProgram();
  EXPECT_EQ(State.GraphDriver, VGA);
  EXPECT_EQ(State.MaxX, 639);
  EXPECT_EQ(State.MaxY, 479);
  for (int Step = 0; Step < 3; ++Step) {
    const FrameStep Taken = StepProgram();
    ASSERT_FALSE(Taken.Ended);
    EndPause(Taken.PauseEnds);
    EXPECT_GE(Host.TicksUs(), Taken.PauseEnds) << "a pause ends on its deadline, not before";
  }
  State.QuitRequested = true;
  EXPECT_TRUE(StepProgram().Ended);
  CloseGraph();
  EXPECT_EQ(GetMaxX(), 0) << "graphics closed";
}

}  // namespace
