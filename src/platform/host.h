// SPDX-License-Identifier: MIT
// The host interface: everything the platform layer needs from the machine it
// runs on. A backend is a folder, src/hosts/<name>/, whose one state struct and
// functions fill in a HostInterface. Key codes, the key queue, text decoding, the
// palette, Delay and all drawing are written once, here and above this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keys.h"
#include "platform/raster.h"

struct Rgb {
  uint8_t R, G, B;
};

// Where a backend delivers what happened since the last poll.
struct HostEventSink {
  void (*KeyDown)(PhysicalKey Key, uint8_t Modifiers);
  void (*Character)(char32_t Character);  // text input, after its key-down
  void (*Break)();                        // the user's break key (Ctrl+Break)
  void (*CloseRequested)();               // the window's close button
  void (*DisplayLost)(const char* Why);   // the window system went away
};

// Where the drawing since the last present may have changed the frame: the rectangles
// around what each line, fill and text call touched, in the order drawn. A few at most:
// past Capacity a new one is merged into the one it grows least.
struct DrawnArea {
  static constexpr int Capacity = 8;
  PixelRect Rects[Capacity];
  int Count = 0;
};
// Adds R (cut to nothing when empty); one already inside another is not added twice.
void AddDrawn(DrawnArea& Area, const PixelRect& R);

struct HostInterface {
  const char* Name;  // for the platform's own failure reports
  // Is there a display a person can see? Must not change what is shown.
  bool (*Detect)();
  // Opens the Width x Height screen; false when the window system refuses.
  bool (*OpenScreen)(int Width, int Height, const char* Title);
  // Shows the indexed framebuffer through the palette's first Colors entries (1 to
  // 256); a pixel value past them shows as colour 0. PackPalette does that mapping.
  // Only pixels inside Drawn differ from the frame presented before; ShownFrame finds
  // which.
  void (*Present)(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
                  const DrawnArea& Drawn);
  // Never blocks.
  void (*PollEvents)(const HostEventSink& Sink);
  // Monotonic microseconds, so a pause can end on its deadline rather than up to a
  // millisecond after it.
  uint64_t (*TicksUs)();
  // Sleeps up to Microseconds, never past them by more than the host must; may
  // return early when events arrive. A pause is one call (more only when input wakes
  // it), so its start is where a host does its own chores, out of the frames' way.
  void (*SleepUs)(uint32_t Microseconds);
  // For a program whose frames would show the same picture until input comes: sleeps
  // until input may have arrived (a key, a window event, a controller plugged in) or
  // the host's own longest idle wait passed, and returns true; false at once where
  // it cannot wait so now (a controller open, read only by polling), and the program
  // paces as usual. Null: never.
  bool (*WaitForInput)();
  // Text for the person at the console (failure lines, "^C").
  void (*ConsoleWrite)(const char* Bytes, std::size_t Length);
  void (*CloseScreen)();
  // Ends the process; must not return.
  void (*Exit)(int Code);
};

// Where each channel goes in a backend's pixel (up to 32 bits), the bits that make it
// opaque, and how wide each channel is: 8, or 5 and 6 on 15- and 16-bit screens, 10
// on 30-bit ones.
struct PixelLayout {
  uint8_t RShift, GShift, BShift;
  uint32_t Opaque;
  uint8_t RBits = 8, GBits = 8, BBits = 8;
};

// Every one of the 256 pixel values as the backend's pixel: the first Colors through
// the palette, the rest as colour 0, so no value ever reads past the palette.
void PackPalette(const Rgb* Palette, int Colors, const PixelLayout& Layout, uint32_t (&Out)[256]);

// The frame a backend shows and the colours it shows it in, to find what a new frame
// changes. Only the drawn area is compared, so a frame that drew nothing costs nothing
// and one that drew the same pixels again yields no change.
struct ChangeJoining {
  int MaxRects;      // at most this many (1 to ShownFrame::RectCapacity)
  int RectCostPx;    // frame pixels worth one more rectangle to the backend
};
class ShownFrame {
 public:
  static constexpr int RectCapacity = 1024;
  struct Changes {
    const PixelRect* Rects;  // every changed pixel lies in one of them, top to bottom
    int Count;
    bool Whole;  // the whole frame: the first, after Forget, or new colours
  };
  ShownFrame() = default;
  ~ShownFrame();
  // Moving hands the frame over (a backend resets its state record by assignment).
  ShownFrame(ShownFrame&& Other) noexcept { *this = static_cast<ShownFrame&&>(Other); }
  ShownFrame& operator=(ShownFrame&& Other) noexcept;

  // A black frame (all colour 0, not yet shown); false for want of memory.
  bool Open(int Width, int Height);
  void Close();
  // The next Update yields the whole frame (the window lost its picture).
  void Forget() { Valid_ = false; }
  // Takes in the new frame and its packed colours, and yields what changed: runs of
  // changed pixels, joined across a row and down the rows while the pixels that adds
  // cost less than another rectangle. The rectangles stay valid until the next Update.
  Changes Update(const uint8_t* Pixels, const uint32_t (&Colors)[256], const DrawnArea& Drawn,
                 const ChangeJoining& Joining);

  const uint8_t* Pixels() const { return Pixels_; }
  const uint32_t* Colors() const { return Colors_; }
  int Width() const { return Width_; }
  int Height() const { return Height_; }
  bool Valid() const { return Valid_; }

 private:
  uint8_t* Pixels_ = nullptr;
  int Width_ = 0, Height_ = 0;
  uint32_t Colors_[256] = {};
  bool Valid_ = false;
  PixelRect Rects_[RectCapacity];
};

// Decodes UTF-8 text from a backend's input and hands each character to Sink.Character.
// Overlong forms, surrogates, code points past U+10FFFF, stray continuation bytes and
// cut sequences are dropped (each bad byte is skipped, the rest is still read).
void DeliverUtf8(const char* Bytes, std::size_t Length, const HostEventSink& Sink);

// Joins UTF-16 text from a backend's input, which may come a unit at a time (a pair
// split over two messages), and hands each character to Sink.Character. A high half
// waits in Pending, the backend's own, for its low half; a lone half of either kind
// is dropped.
void DeliverUtf16(const char16_t* Units, std::size_t Length, char16_t& Pending, const HostEventSink& Sink);

// Where a Width x Height picture lies in an AreaW x AreaH window: scaled by the
// largest whole factor that fits (at least 1, cut at the edges where even that does
// not fit), centred.
struct Placement {
  int Scale, Left, Top;
};
Placement FitWhole(int AreaW, int AreaH, int Width, int Height);

// Alt+Enter (either Enter) toggles the window's fullscreen: the window's own key,
// never given to the program.
bool TogglesFullscreen(PhysicalKey Key, uint8_t Modifiers);

// The mouse pointer hides once it has rested over the window this long after it last
// moved (milliseconds on the host's clock); a clock read before the move never counts.
constexpr uint64_t PointerRestMs = 1000;
bool PointerRested(uint64_t MovedAtMs, uint64_t NowMs);

// A backend whose Detect or OpenScreen failed for want of memory says so here, so
// opening graphics reports "not enough memory" instead of a refused window.
void ReportHostOutOfMemory();
// True once after ReportHostOutOfMemory.
bool TakeHostOutOfMemory();

void UseHost(const HostInterface& Host);
const HostInterface& CurrentHost();

// Writes to the controlling terminal, or to standard error when there is none.
// Backends that have a terminal use it as their ConsoleWrite.
void WriteToTerminal(const char* Bytes, std::size_t Length);
