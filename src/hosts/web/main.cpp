// SPDX-License-Identifier: MIT
// The page's program. A page may not block, so the browser's event loop runs the
// frames: each timer callback ends one pause and runs the next frame up to its own.
#include <emscripten.h>

#include "hosts/web/host_web.h"
#include "platform/dos_path.h"
#include "program/frame_loop.h"
#include "program/startup.h"

extern "C" int VelmoraEndOfPause();

namespace {

uint64_t PauseEnds;

// The page's timer callback: each call ends one pause and sets the timer for the
// next. The program's end unwinds out of it as the runtime's ExitStatus, and no timer
// is set again. While the program idles (SetWebIdle), the page sets no timer until an
// input arrives (VelmoraPage.sleep and wake), the pauses counted as left-out steps'
// frames on their grid. One callback serves every pause, so a frame leaves no garbage
// behind.
EM_JS(void, PageAfter, (int Milliseconds, int PauseMilliseconds), {
  Module["velmoraEndOfPause"] = Module["velmoraEndOfPause"] || (() => {
    if (VelmoraPage.idle()) {
      VelmoraPage.sleep(PauseMilliseconds, Module["velmoraEndOfPause"]);
      return;
    }
    let next;
    try {
      next = Module["_VelmoraEndOfPause"]();
    } catch (e) {
      if (!(e instanceof ExitStatus)) throw e;
      return;
    }
    setTimeout(Module["velmoraEndOfPause"], next);
  });
  setTimeout(Module["velmoraEndOfPause"], Milliseconds);
});

// The host's clock counts microseconds, the browser's timers whole milliseconds:
// rounded up, and checked again when the timer fires.
int MillisecondsToPauseEnd() {
  const uint64_t Now = WebHost.TicksUs();
  return PauseEnds > Now ? static_cast<int>((PauseEnds - Now + 999) / 1000) : 0;
}

}  // namespace

// Called by the page's timer; returns when to be called again, in milliseconds.
extern "C" EMSCRIPTEN_KEEPALIVE int VelmoraEndOfPause() {
  // The timer's clock is not the page's: a pause is never cut short by the difference.
  if (WebHost.TicksUs() < PauseEnds) return MillisecondsToPauseEnd();
  const FrameStep Step = StepProgram();
  if (Step.Ended) EndProgram();
  PauseEnds = Step.PauseEnds;
  SetWebIdle(LastStepLeftOut());
  return MillisecondsToPauseEnd();
}

int main() {
  SetDataDrive(WebDataDrive);
  UseHost(WebHost);
  StartProgram();
  PauseEnds = StepProgram().PauseEnds;  // the first step never ends the program
  PageAfter(MillisecondsToPauseEnd(), FramePause);
}
