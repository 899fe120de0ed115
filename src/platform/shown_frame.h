// SPDX-License-Identifier: MIT
// What a backend shows now, to find what a new frame changes.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/raster.h"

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
