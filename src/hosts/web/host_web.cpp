// Browser backend: the screen is a canvas in a web page (Emscripten), with the page
// glue in host_web.js and the key event mapping in host_web_keys.js.
//  [X] Detect: the page has the screen's canvas
//  [X] Screen: the canvas, scaled by whole factors of device pixels to fit the window
//  [X] Keyboard: KeyboardEvent.code to physical keys, then the typed character; Ctrl+Pause
//      as break; keys reach the program while the canvas has focus
//  [X] Clock: performance.now(); the pause is the browser's own timer (main.cpp), so
//      the page never blocks and needs no stack unwinding
//  [X] Console: text under the canvas, standard output too
//  [X] Exit: the runtime stops, the last picture stays, a line tells the exit code
//  [ ] No beep, no close request (closing the tab just ends the page), no display loss
//  [ ] No SIGINT: a page has no terminal to send one from
//  [ ] Sleep cannot block a page: it returns at once (the program only waits for a key
//      that is already there)

#include "hosts/web/host_web.h"

#include <emscripten.h>

#include <cstdlib>

#include "platform/dos_path.h"
#include "platform/host.h"
#include "platform/keys.h"

namespace {

struct WebEvent {
  enum class Kind : uint8_t { Key, Character, Break } What;
  PhysicalKey Key;
  uint8_t Modifiers;
  char32_t Character;
};

// Events arrive from the page between polls, while the program sleeps; far more than
// the key queue's 15 codes fit, so a burst of typing is cut there, not here.
constexpr int EventCapacity = 64;
constexpr int KeyNameCapacity = 32;

struct WebState {
  uint32_t* Rgba;  // the canvas's pixels, handed to putImageData
  int Width, Height;
  WebEvent Events[EventCapacity];
  int Head, Count;
  char KeyName[KeyNameCapacity];  // KeyboardEvent.code, written by the page
};

WebState Web;

void Push(const WebEvent& Event) {
  if (Web.Count == EventCapacity) return;
  Web.Events[(Web.Head + Web.Count) % EventCapacity] = Event;
  ++Web.Count;
}

// The page's side of each host call; the objects they use live in host_web.js.
EM_JS(int, PageHasCanvas, (), { return VelmoraPage.hasCanvas(); });
EM_JS(void, PageOpenScreen, (uint32_t* Rgba, int Width, int Height, const char* Title),
      { VelmoraPage.open(Rgba, Width, Height, UTF8ToString(Title)); });
EM_JS(void, PagePresent, (), { VelmoraPage.present(); });
EM_JS(void, PageWrite, (const char32_t* Text, int Length),
      { VelmoraPage.write(String.fromCodePoint.apply(null, HEAPU32.subarray(Text >> 2, (Text >> 2) + Length))); });
EM_JS(void, PageEnded, (int Code), { VelmoraPage.ended(Code); });

bool Detect() { return PageHasCanvas() != 0; }

bool OpenScreen(int Width, int Height, const char* Title) {
  Web.Rgba = static_cast<uint32_t*>(std::calloc(static_cast<std::size_t>(Width) * Height, 4));
  if (!Web.Rgba) return false;
  Web.Width = Width;
  Web.Height = Height;
  PageOpenScreen(Web.Rgba, Width, Height, Title);
  return true;
}

// ImageData's bytes are R, G, B, A: on little-endian wasm that is A<<24 | B<<16 | G<<8 | R.
constexpr PixelLayout CanvasLayout{0, 8, 16, 0xFF000000u};

void Present(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int PaletteSize) {
  if (!Web.Rgba || Width != Web.Width || Height != Web.Height) return;
  uint32_t Colors[256];
  PackPalette(Palette, PaletteSize, CanvasLayout, Colors);
  const std::size_t Count = static_cast<std::size_t>(Width) * Height;
  for (std::size_t I = 0; I < Count; ++I) Web.Rgba[I] = Colors[Pixels[I]];
  PagePresent();
}

void PollEvents(const HostEventSink& Sink) {
  while (Web.Count > 0) {
    const WebEvent Event = Web.Events[Web.Head];
    Web.Head = (Web.Head + 1) % EventCapacity;
    --Web.Count;
    switch (Event.What) {
      case WebEvent::Kind::Key: Sink.KeyDown(Event.Key, Event.Modifiers); break;
      case WebEvent::Kind::Character: Sink.Character(Event.Character); break;
      case WebEvent::Kind::Break: Sink.Break(); break;
    }
  }
}

uint64_t Ticks() { return static_cast<uint64_t>(emscripten_get_now()); }

void Sleep(uint32_t) {}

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
  std::free(Web.Rgba);
  Web.Rgba = nullptr;
}

void Exit(int Code) {
  PageEnded(Code);
  emscripten_force_exit(Code);
}

}  // namespace

// Called by the page for each keydown on the canvas, with KeyboardEvent.code already
// in the key name buffer. Mirrors the window backend: the key first, then its text.
// True when the program takes the key, so the page keeps it from the browser.
extern "C" EMSCRIPTEN_KEEPALIVE int VelmoraWebKey(int Modifiers, int Character) {
  Web.KeyName[KeyNameCapacity - 1] = '\0';
  const PhysicalKey Key = PhysicalKeyFromName(Web.KeyName);
  const auto Mods = static_cast<uint8_t>(Modifiers & (ModShift | ModCtrl | ModAlt | ModNumLock));
  if (Key == PhysicalKey::Pause && (Mods & ModCtrl)) {
    Push({WebEvent::Kind::Break, Key, Mods, 0});
    return 1;
  }
  Push({WebEvent::Kind::Key, Key, Mods, 0});
  if (Character > 0) Push({WebEvent::Kind::Character, PhysicalKey::None, 0, static_cast<char32_t>(Character)});
  return Key != PhysicalKey::None || Character > 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE char* VelmoraWebKeyName() { return Web.KeyName; }

const HostInterface WebHost{
    .Name = "web",
    .Detect = Detect,
    .OpenScreen = OpenScreen,
    .Present = Present,
    .PollEvents = PollEvents,
    .Ticks = Ticks,
    .Sleep = Sleep,
    .ConsoleWrite = ConsoleWrite,
    .CloseScreen = CloseScreen,
    .Exit = Exit,
};
