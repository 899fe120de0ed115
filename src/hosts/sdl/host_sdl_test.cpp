// SPDX-License-Identifier: MIT
#include "hosts/sdl/host_sdl.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The pause aims early by the wake-ups and reads it has seen and waits out the rest:
// however they fall, it never returns before its time, the short sleeps (no wait on
// the window system) nor the long ones (its timer; without a window, nothing else).
TEST(SdlSleep, NeverEndsBeforeItsTime) {
  for (const uint32_t Microseconds : {0u, 1u, 40u, 250u, 999u, 1500u, 2000u, 3500u, 12000u}) {
    for (int Round = 0; Round < (Microseconds > 2000 ? 10 : 40); ++Round) {
      const uint64_t Before = SdlHost.TicksUs();
      SdlHost.SleepUs(Microseconds);
      const uint64_t After = SdlHost.TicksUs();
      ASSERT_GE(After - Before, Microseconds) << Microseconds << " us, round " << Round;
    }
  }
}

}  // namespace
