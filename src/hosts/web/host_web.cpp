// SPDX-License-Identifier: MIT
// Browser backend: the screen is a canvas in a web page (Emscripten), with the page
// glue in host_web.js and the key event mapping in host_web_keys.js.
//  [X] Detect: the page has the screen's canvas
//  [X] Screen: the canvas, scaled by whole factors of device pixels to fit the window
//  [X] Keyboard: KeyboardEvent.code to physical keys, then the typed character; Ctrl+Pause
//      as break; keys reach the program while the canvas has focus
//  [X] On-screen keys (host_web_touch.js), one per program command: held keys through
//      the pads, with their auto-repeat; the page shows them on touch screens and on request
//  [X] Game controllers: navigator.getGamepads() read at every poll once the browser
//      announced one, standard mapping only; until then the page listens for them 60 ms
//      in every four seconds (a listening page keeps the browser polling them), or all
//      the time on a device where one was used before
//  [X] Clock: performance.now() in microseconds; the pause is the browser's own timer
//      (main.cpp), so the page never blocks and needs no stack unwinding
//  [X] Console: text under the canvas, standard output too
//  [X] Exit: the runtime stops, the last picture stays, a line tells the exit code
//  [X] Captures: F12 and the "Save picture" button download the frame shown as a PNG,
//      Shift+F12 and "Record" a GIF of the frames shown (our own encoders); the button
//      and the page's title say while it records
//  [ ] No beep, no close request (closing the tab just ends the page), no display loss
//  [ ] No SIGINT: a page has no terminal to send one from
//  [ ] SleepUs cannot block a page: it returns at once (the program only waits for a key
//      that is already there)

#include "hosts/web/host_web.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/capture.h"
#include "platform/host.h"
#include "platform/keys.h"
#include "platform/pad.h"
#include "platform/pixel_layout.h"
#include "platform/shown_frame.h"

namespace {

struct WebEvent {
  enum class Kind : uint8_t { Key, Character, Break, Hold } What;
  PhysicalKey Key;
  uint8_t Modifiers;
  char32_t Character;
  int Command;  // Hold: an on-screen key's command held down (Down) or let go
  bool Down;
};

// Events arrive from the page between polls, while the program sleeps; far more than
// the key queue's 15 codes fit, so a burst of typing is cut there, not here.
constexpr int EventCapacity = 64;
constexpr int KeyNameCapacity = 32;
// Gamepad.index below this is read; the page writes three words for each: its
// standard-mapping buttons as bits, and the left stick's two axes.
constexpr int MaxPads = 4;
constexpr int TouchSource = 0;
static_assert(TouchSource + 1 + MaxPads <= PadSourceCount);
constexpr int PadWords = 3;

struct WebState {
  uint32_t* Rgba;  // the canvas's pixels, handed to putImageData
  int Width, Height;
  ShownFrame Shown;  // what the canvas shows, to find what changed
  WebEvent Events[EventCapacity];
  int Head, Count;
  char KeyName[KeyNameCapacity];  // KeyboardEvent.code, written by the page
  PadGroup Pads;                  // source 0 the on-screen keys, then the controllers
  int32_t PadReadings[MaxPads * PadWords];  // written by the page at every poll
  bool PadsAnnounced;  // the browser announced a controller: the page reads them
  uint32_t Frames;     // presented, changed or not: the page shows the count
  int32_t Idle;        // read by the page's timer: nothing to run until an input
  CaptureState Captures;  // of what Shown holds
  int TitleShown;  // as the page's captureState has it
};

WebState Web;

void Push(const WebEvent& Event) {
  if (Web.Count == EventCapacity) return;
  Web.Events[(Web.Head + Web.Count) % EventCapacity] = Event;
  ++Web.Count;
}

// The page's side of each host call; the objects they use live in host_web.js.
EM_JS(int, PageHasCanvas, (), { return VelmoraPage.hasCanvas(); });
EM_JS(void, PageOpenScreen,
      (uint32_t* Rgba, int Width, int Height, const char* Title, uint32_t* Frames, const int32_t* Idle),
      { VelmoraPage.open(Rgba, Width, Height, UTF8ToString(Title), Frames, Idle); });
// Rects: Count rectangles of four ints each, first and last column and row.
EM_JS(void, PagePresent, (const int* Rects, int Count), { VelmoraPage.present(Rects, Count); });
EM_JS(void, PageWrite, (const char32_t* Text, int Length),
      { VelmoraPage.write(String.fromCodePoint.apply(null, HEAPU32.subarray(Text >> 2, (Text >> 2) + Length))); });
EM_JS(void, PageEnded, (int Code), { VelmoraPage.ended(Code); });
EM_JS(void, PageTouchKey, (const char* Name, int Length, const char* Place, int Confirm),
      { VelmoraPage.addTouchKey(UTF8ToString(Name, Length), UTF8ToString(Place), Confirm !== 0); });
EM_JS(void, PageWake, (), { VelmoraPage.wake(); });
EM_JS(void, PageReadPads, (int32_t* Words, int Count), { VelmoraPage.readPads(Words, Count); });
EM_JS(void, PageCaptureState, (int State, const char* Title),
      { VelmoraPage.captureState(State, UTF8ToString(Title)); });

bool Detect() { return PageHasCanvas() != 0; }

// The page's class for an on-screen key's place; a new place fails to compile here
// until it has one.
const char* PlaceClass(PadPlace Place) {
  switch (Place) {
    case PadPlace::Keys: return "";
    case PadPlace::Wide: return "wide";
    case PadPlace::CrossUp: return "up";
    case PadPlace::CrossLeft: return "left";
    case PadPlace::CrossRight: return "right";
    case PadPlace::CrossDown: return "down-key";
    case PadPlace::Apart: return "apart";
  }
  return "";
}

ScreenOpening OpenScreen(int Width, int Height, const char* Title) {
  Web.Rgba = static_cast<uint32_t*>(std::calloc(static_cast<std::size_t>(Width) * Height, 4));
  if (!Web.Rgba || !Web.Shown.Open(Width, Height)) return ScreenOpening::Refused;
  Web.Width = Width;
  Web.Height = Height;
  // The on-screen keys are the program's commands, handed over by now.
  for (const PadCommand& Command : PadCommands()) {
    // The break key takes a confirming tap or a long press.
    PageTouchKey(Command.Name.data(), static_cast<int>(Command.Name.size()), PlaceClass(Command.Place),
                 IsBreakKey(Command.Key));
  }
  OpenCaptures(Web.Captures, BuildCodecs(), Title);
  Web.TitleShown = 0;
  PageOpenScreen(Web.Rgba, Width, Height, Title, &Web.Frames, &Web.Idle);
  return ScreenOpening::Opened;
}

// The button and the title follow the recording (files kept are downloaded as they are kept).
void ShowCaptures() {
  const CaptureState& C = Web.Captures;
  const uint64_t NowUs = static_cast<uint64_t>(emscripten_get_now() * 1000.0);
  const int Shown = C.Rec.Active ? 1 : NowUs >= C.NoticeUntilUs ? 0 : C.Ended == RecordState::Limit ? 2 : 3;
  if (Shown == Web.TitleShown) return;
  Web.TitleShown = Shown;
  PageCaptureState(Shown, CaptureTitle(C, NowUs).c_str());
}

uint64_t CaptureClockUs() { return static_cast<uint64_t>(emscripten_get_now() * 1000.0); }

void RunCapture(CaptureKey Key) {
  if (!Web.Rgba) return;
  RunCaptureKey(Web.Captures, Key, "", CaptureClockUs());
  ShowCaptures();
}

// ImageData's bytes are R, G, B, A: on little-endian wasm that is A<<24 | B<<16 | G<<8 | R.
constexpr PixelLayout CanvasLayout{0, 8, 16, 0xFF000000u};

// Each putImageData has a cost of its own beside its pixels: changes are joined into
// a few rectangles.
constexpr ChangeJoining PutJoining{8, 4096};

// Only the drawn area is compared, only the changed rectangles are converted and put:
// with the star still, a frame costs a comparison of what it drew and no canvas work.
void Present(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
             const DrawnArea& Drawn) {
  if (!Web.Rgba || Width != Web.Width || Height != Web.Height) return;
  uint32_t Packed[256];
  PackPalette(Palette, Colors, CanvasLayout, Packed);
  const ShownFrame::Changes Changes = Web.Shown.Update(Pixels, Packed, Drawn, PutJoining);
  for (int I = 0; I < Changes.Count; ++I) {
    const PixelRect& R = Changes.Rects[I];
    for (int Y = R.Y1; Y <= R.Y2; ++Y) {
      const uint8_t* In = Pixels + static_cast<std::size_t>(Y) * Width;
      uint32_t* Out = Web.Rgba + static_cast<std::size_t>(Y) * Width;
      for (int X = R.X1; X <= R.X2; ++X) Out[X] = Packed[In[X]];
    }
  }
  if (CaptureShown(Web.Captures, {Web.Shown.Pixels(), Width, Height, Palette, Colors}, CaptureClockUs)) ShowCaptures();
  ++Web.Frames;
  static_assert(sizeof(PixelRect) == 4 * sizeof(int), "the page reads a rectangle as four ints");
  if (Changes.Count > 0) PagePresent(reinterpret_cast<const int*>(Changes.Rects), Changes.Count);
}

// The W3C standard gamepad mapping's button numbers; 6 and 7, the triggers, mean nothing here.
struct StandardButtonRow {
  int Index;
  PadButton Button;
};

constexpr StandardButtonRow StandardButtons[] = {
    {0, PadButton::South},         {1, PadButton::East},       {2, PadButton::West},
    {3, PadButton::North},         {4, PadButton::LeftShoulder}, {5, PadButton::RightShoulder},
    {8, PadButton::Back},          {9, PadButton::Start},      {10, PadButton::LeftStick},
    {11, PadButton::RightStick},   {12, PadButton::DpadUp},    {13, PadButton::DpadDown},
    {14, PadButton::DpadLeft},     {15, PadButton::DpadRight}, {16, PadButton::Guide},
};

// A pad that is gone reads as nothing held, which lets go of all it held. Until the
// browser announces one, none is asked for.
void PollPads(const HostEventSink& Sink, uint64_t Now) {
  if (Web.PadsAnnounced) {
    PageReadPads(Web.PadReadings, MaxPads);
  } else {
    std::memset(Web.PadReadings, 0, sizeof Web.PadReadings);
  }
  for (int I = 0; I < MaxPads; ++I) {
    const int32_t* Words = Web.PadReadings + I * PadWords;
    PadReading Reading{};
    for (const StandardButtonRow& Row : StandardButtons) {
      if ((static_cast<uint32_t>(Words[0]) >> Row.Index) & 1) Reading.Buttons |= PadBit(Row.Button);
    }
    Reading.Axes[static_cast<int>(PadAxis::LeftX)] = static_cast<int16_t>(Words[1]);
    Reading.Axes[static_cast<int>(PadAxis::LeftY)] = static_cast<int16_t>(Words[2]);
    UpdatePad(Web.Pads, TouchSource + 1 + I, Reading, Now, Sink);
  }
}

// No event waits, no controller is announced and nothing is held to repeat.
bool NothingToPoll() { return Web.Count == 0 && !Web.PadsAnnounced && PadsHoldNothing(Web.Pads); }

void PollEvents(const HostEventSink& Sink) {
  // Most polls find nothing: no event, no controller, nothing held to repeat. They
  // cost no clock reading and no call into the page.
  if (NothingToPoll()) return;
  const uint64_t Now = static_cast<uint64_t>(emscripten_get_now());
  while (Web.Count > 0) {
    const WebEvent Event = Web.Events[Web.Head];
    Web.Head = (Web.Head + 1) % EventCapacity;
    --Web.Count;
    switch (Event.What) {
      case WebEvent::Kind::Key: Sink.KeyDown(Event.Key, Event.Modifiers); break;
      case WebEvent::Kind::Character: Sink.Character(Event.Character); break;
      case WebEvent::Kind::Break: Sink.Break(); break;
      case WebEvent::Kind::Hold: HoldPadCommand(Web.Pads, TouchSource, Event.Command, Event.Down, Now, Sink); break;
    }
  }
  PollPads(Sink, Now);
  RepeatPads(Web.Pads, Now, Sink);
}

// performance.now() is fractional milliseconds; the host clock counts microseconds.
uint64_t TicksUs() { return static_cast<uint64_t>(emscripten_get_now() * 1000.0); }

void SleepUs(uint32_t) {}

// Console bytes are code page 437; the page gets Unicode. Control characters other
// than line feed do nothing on the page (the bell has no sound here).
void ConsoleWrite(const char* Bytes, std::size_t Length) {
  char32_t Text[128];
  int Used = 0;
  for (std::size_t I = 0; I < Length; ++I) {
    const auto Byte = static_cast<uint8_t>(Bytes[I]);
    if (Byte == '\n') {
      Text[Used++] = U'\n';
    } else if (Byte >= 0x20 && Byte != 0x7F) {
      Text[Used++] = Cp437ToUnicode(Byte);
    }
    if (Used == sizeof Text / sizeof Text[0] || (I + 1 == Length && Used > 0)) {
      PageWrite(Text, Used);
      Used = 0;
    }
  }
}

// The canvas keeps the last picture, as the native screen does until the window closes.
void CloseScreen() {
  CloseCaptures(Web.Captures, CaptureClockUs());
  ShowCaptures();
  std::free(Web.Rgba);
  Web.Rgba = nullptr;
  Web.Shown.Close();
}

// An input for the program: an idle page sets its timer again.
void Wake() {
  if (!Web.Idle) return;
  Web.Idle = 0;
  PageWake();
}

void Exit(int Code) {
  CloseCaptures(Web.Captures, CaptureClockUs());
  ShowCaptures();
  PageEnded(Code);
  emscripten_force_exit(Code);
}

}  // namespace

// Called by the page for each keydown on the canvas, with KeyboardEvent.code already
// in the key name buffer. Mirrors the window backend: the key first, then its text.
// True when the program takes the key, so the page keeps it from the browser.
extern "C" EMSCRIPTEN_KEEPALIVE int VelmoraWebKey(int Modifiers, int Character) {
  Wake();
  Web.KeyName[KeyNameCapacity - 1] = '\0';
  const PhysicalKey Key = PhysicalKeyFromName(Web.KeyName);
  const auto Mods = static_cast<uint8_t>(Modifiers & (ModShift | ModCtrl | ModAlt | ModNumLock));
  if (Key == PhysicalKey::Pause && (Mods & ModCtrl)) {
    Push({WebEvent::Kind::Break, Key, Mods, 0, -1, false});
    return 1;
  }
  // The page's own keys, as in the window: never the program's.
  if (const CaptureKey Capture = CaptureKeyOf(Key, Mods); Capture != CaptureKey::None) {
    RunCapture(Capture);
    return 1;
  }
  Push({WebEvent::Kind::Key, Key, Mods, 0, -1, false});
  if (Character > 0) {
    Push({WebEvent::Kind::Character, PhysicalKey::None, 0, static_cast<char32_t>(Character), -1, false});
  }
  return Key != PhysicalKey::None || Character > 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE char* VelmoraWebKeyName() { return Web.KeyName; }

// Called by the page's "Save picture" (0) and "Record" (1) buttons.
extern "C" EMSCRIPTEN_KEEPALIVE void VelmoraWebCapture(int Recording) {
  RunCapture(Recording ? CaptureKey::Recording : CaptureKey::Picture);
}

// Called by the page when the browser announces a controller (1) and when the last
// one is gone (0).
extern "C" EMSCRIPTEN_KEEPALIVE void VelmoraWebPads(int Announced) {
  Wake();
  Web.PadsAnnounced = Announced != 0;
}

// Called by the page when an on-screen key goes down (Down 1) or up, with the key's
// name ("U", "ESC", "Ctrl+Break", ...) in the key name buffer. False for a name
// that is none of the program's commands.
extern "C" EMSCRIPTEN_KEEPALIVE int VelmoraWebHold(int Down) {
  Wake();
  Web.KeyName[KeyNameCapacity - 1] = '\0';
  const int Command = PadCommandFromName(Web.KeyName);
  if (Command < 0) return 0;
  Push({WebEvent::Kind::Hold, PhysicalKey::None, 0, 0, Command, Down != 0});
  return 1;
}

void SetWebIdle(bool Idle) { Web.Idle = Idle && NothingToPoll(); }

const HostInterface WebHost{
    .Name = "web",
    .Detect = Detect,
    .OpenScreen = OpenScreen,
    .Present = Present,
    .PollEvents = PollEvents,
    .TicksUs = TicksUs,
    .SleepUs = SleepUs,
    .WaitForInput = nullptr,  // the page idles in its own event loop
    .ConsoleWrite = ConsoleWrite,
    .CloseScreen = CloseScreen,
    .Exit = Exit,
};
