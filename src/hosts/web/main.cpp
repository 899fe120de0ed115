// SPDX-License-Identifier: MIT
// The page's program. A page may not block, so the browser's event loop runs the
// frames: each timer callback ends one pause and runs the next frame up to its own.
#include <emscripten.h>

#include "hosts/web/host_web.h"
#include "platform/dos_path.h"
#include "program/startup.h"

extern "C" void VelmoraEndOfPause();

namespace {

uint64_t PauseEnds;

// The program's end unwinds out of the callback as the runtime's ExitStatus. One
// callback serves every pause, so a frame leaves no garbage behind.
EM_JS(void, PageAfter, (int Milliseconds), {
  Module["velmoraEndOfPause"] = Module["velmoraEndOfPause"] || (() => {
    try {
      Module["_VelmoraEndOfPause"]();
    } catch (e) {
      if (!(e instanceof ExitStatus)) throw e;
    }
  });
  setTimeout(Module["velmoraEndOfPause"], Milliseconds);
});

void WaitUntilPauseEnds() {
  const uint64_t Now = WebHost.TicksUs();
  // The host's clock counts microseconds, the browser's timers whole milliseconds:
  // rounded up, and checked again when the timer fires.
  PageAfter(PauseEnds > Now ? static_cast<int>((PauseEnds - Now + 999) / 1000) : 0);
}

}  // namespace

// Called by the page's timer.
extern "C" EMSCRIPTEN_KEEPALIVE void VelmoraEndOfPause() {
  // The timer's clock is not the page's: a pause is never cut short by the difference.
  if (WebHost.TicksUs() < PauseEnds) return WaitUntilPauseEnds();
  PauseEnds = StepProgram();
  WaitUntilPauseEnds();
}

int main() {
  SetDataDrive(WebDataDrive);
  UseHost(WebHost);
  StartProgram();
  PauseEnds = StepProgram();
  WaitUntilPauseEnds();
}
