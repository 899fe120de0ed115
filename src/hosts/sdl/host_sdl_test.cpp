// SPDX-License-Identifier: MIT
#include "hosts/sdl/host_sdl.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The pause's last sleep aims early by the wake-ups it has seen and waits out the
// rest: however the wake-ups fall, it never returns before its time. Short sleeps
// need no display (they never wait on the window system).
TEST(SdlSleep, NeverEndsBeforeItsTime) {
  for (const uint32_t Microseconds : {0u, 1u, 40u, 250u, 999u, 1500u}) {
    for (int Round = 0; Round < 40; ++Round) {
      const uint64_t Before = SdlHost.TicksUs();
      SdlHost.SleepUs(Microseconds);
      const uint64_t After = SdlHost.TicksUs();
      ASSERT_GE(After - Before, Microseconds) << Microseconds << " us, round " << Round;
    }
  }
}

}  // namespace
