// SPDX-License-Identifier: MIT
// A short soak: the whole program, headless, under a random stream of every key
// (velmora_soak runs the long one).
#include <gtest/gtest.h>

#include "platform/dos_path.h"
#include "soak/soak_run.h"

namespace {

TEST(Soak, InvariantsHoldAndMemoryStaysFlatUnderEveryKey) {
  SetDataDrive(VELMORA_GRAPH_DIR "/..");
  constexpr uint64_t Frames = 10000;
  const soak::Result R = soak::Run(Frames, 7);
  EXPECT_EQ(R.Failure, "");
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_EQ(R.Frames, Frames + 1) << "the close request ends the run one frame later";
  EXPECT_GT(R.KeysSent, Frames / 4);
  EXPECT_EQ(R.HeapGrowth, 0) << "the frame loop allocates";
}

}  // namespace
