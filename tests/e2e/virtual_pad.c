// SPDX-License-Identifier: MIT
/* Game controllers for the tests, without hardware: preloaded into the real
 * program (LD_PRELOAD), it plugs in SDL's virtual joysticks and moves their
 * buttons as the test writes lines into the FIFO named by VELMORA_PAD_FIFO:
 *
 *   [N:]attach | [N:]detach | [N:]press BUTTON | [N:]release BUTTON | [N:]axis AXIS VALUE
 *
 * with SDL's game controller names (a, b, x, y, back, start, dpup, leftshoulder,
 * ...; leftx, lefty). N (0 when left out) names one of up to eight controllers.
 * It acts from inside the program's SDL_PollEvent, on the program's own thread.
 * SDL turns a virtual button's state into an event only when it updates the
 * joysticks, so each line is followed by an update: a press and its release are
 * two events, and all lines that have arrived are events by the time the program
 * reads the next one (keys of one write land in one poll). Lines about buttons wait
 * until the program has opened their controller, since SDL drops its events before
 * that (and so do all lines after them). Each line done, and "opened" each time the
 * program opens a controller, is written to the file VELMORA_PAD_LOG when that is set.
 */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int (*RealPollEvent)(SDL_Event *);
static int Fifo = -1;
static FILE *Log;
static char Pending[8192];
static size_t PendingLength;
#define MAX_PADS 8
static struct {
  SDL_Joystick *Handle;
  SDL_JoystickID Id;
  int Opened; /* the program has opened the controller */
} Pads[MAX_PADS];

static void Fail(const char *What, const char *Line) {
  fprintf(stderr, "virtual_pad: %s: %s (%s)\n", What, Line, SDL_GetError());
  _exit(99);
}

static int DeviceIndexOf(SDL_JoystickID Id) {
  for (int I = 0; I < SDL_NumJoysticks(); ++I) {
    if (SDL_JoystickGetDeviceInstanceID(I) == Id) return I;
  }
  return -1;
}

static void Attach(int N, const char *Line) {
  if (Pads[N].Handle) Fail("already attached", Line);
  SDL_VirtualJoystickDesc Desc;
  SDL_zero(Desc);
  Desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  Desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  Desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  Desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  Desc.name = "Velmora test controller";
  const int Index = SDL_JoystickAttachVirtualEx(&Desc);
  if (Index < 0) Fail("cannot attach", Line);
  Pads[N].Handle = SDL_JoystickOpen(Index);
  if (!Pads[N].Handle) Fail("cannot open", Line);
  Pads[N].Id = SDL_JoystickInstanceID(Pads[N].Handle);
  Pads[N].Opened = 0;
}

static void Detach(int N, const char *Line) {
  if (!Pads[N].Handle) Fail("nothing attached", Line);
  const int Index = DeviceIndexOf(Pads[N].Id);
  SDL_JoystickClose(Pads[N].Handle);
  Pads[N].Handle = NULL;
  if (Index < 0 || SDL_JoystickDetachVirtual(Index) != 0) Fail("cannot detach", Line);
}

/* Carries out one line; 0 when it has to wait. */
static int Act(const char *Line) {
  char Verb[16] = "", Name[32] = "";
  int N = 0, Value = 0;
  const char *Colon = strchr(Line, ':');
  if (Colon) {
    N = atoi(Line);
    Line = Colon + 1;
  }
  if (N < 0 || N >= MAX_PADS) Fail("no such controller", Line);
  if (sscanf(Line, "%15s %31s %d", Verb, Name, &Value) < 1) return 1;
  if (strcmp(Verb, "attach") == 0) {
    Attach(N, Line);
    return 1;
  }
  if (strcmp(Verb, "detach") == 0) {
    Detach(N, Line);
    return 1;
  }
  SDL_Joystick *Pad = Pads[N].Handle;
  if (!Pad) Fail("nothing attached", Line);
  if (!Pads[N].Opened) return 0;
  if (strcmp(Verb, "press") == 0 || strcmp(Verb, "release") == 0) {
    const SDL_GameControllerButton Button = SDL_GameControllerGetButtonFromString(Name);
    if (Button == SDL_CONTROLLER_BUTTON_INVALID) Fail("no such button", Line);
    if (SDL_JoystickSetVirtualButton(Pad, Button, Verb[0] == 'p') != 0) Fail("cannot set", Line);
    return 1;
  }
  if (strcmp(Verb, "axis") == 0) {
    const SDL_GameControllerAxis Axis = SDL_GameControllerGetAxisFromString(Name);
    if (Axis == SDL_CONTROLLER_AXIS_INVALID) Fail("no such axis", Line);
    if (SDL_JoystickSetVirtualAxis(Pad, Axis, (Sint16)Value) != 0) Fail("cannot set", Line);
    return 1;
  }
  Fail("unknown line", Line);
  return 1;
}

static void Note(const char *Line) {
  if (!Log) return;
  fprintf(Log, "%s\n", Line);
  fflush(Log);
}

static void Step(void) {
  if (Fifo < 0) {
    const char *Path = getenv("VELMORA_PAD_FIFO");
    if (!Path) return;
    Fifo = open(Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fifo < 0) Fail("cannot open the FIFO", Path);
    const char *LogPath = getenv("VELMORA_PAD_LOG");
    if (LogPath && !(Log = fopen(LogPath, "a"))) Fail("cannot open the log", LogPath);
  }
  if (PendingLength < sizeof Pending) {
    const ssize_t Got = read(Fifo, Pending + PendingLength, sizeof Pending - PendingLength);
    if (Got > 0) PendingLength += (size_t)Got;
    else if (Got < 0 && errno != EAGAIN) Fail("cannot read the FIFO", strerror(errno));
  }
  for (int N = 0; N < MAX_PADS; ++N) {
    if (Pads[N].Handle && !Pads[N].Opened && SDL_GameControllerFromInstanceID(Pads[N].Id)) {
      Pads[N].Opened = 1;
      Note("opened");
    }
  }
  char *End;
  while ((End = memchr(Pending, '\n', PendingLength))) {
    *End = '\0';
    if (!Act(Pending)) {
      *End = '\n';
      return;
    }
    SDL_JoystickUpdate();
    Note(Pending);
    const size_t Used = (size_t)(End - Pending) + 1;
    memmove(Pending, End + 1, PendingLength - Used);
    PendingLength -= Used;
  }
}

int SDL_PollEvent(SDL_Event *Event) {
  if (!RealPollEvent) {
    /* POSIX's way to a function pointer from dlsym, which ISO C does not allow by cast. */
    void *Found = dlsym(RTLD_NEXT, "SDL_PollEvent");
    memcpy(&RealPollEvent, &Found, sizeof Found);
    if (!RealPollEvent) Fail("no SDL_PollEvent to wrap", "");
  }
  /* Only once the program has started its controllers: attaching needs them. */
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) Step();
  return RealPollEvent(Event);
}
