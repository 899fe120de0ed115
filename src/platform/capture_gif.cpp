// SPDX-License-Identifier: MIT
// Our own animated GIF encoder, for the builds without giflib: GIF89a looping for ever,
// one global colour table, each frame a rectangle laid over the last (LZW, codes up
// to 12 bits, the table cleared when full).
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/capture.h"
#include "platform/capture_internal.h"

struct GifStream {
  int Width, Height;
  // The LZW table: (prefix code, byte) to code, open addressing.
  static constexpr int Slots = 5003;
  int32_t Keys[Slots];
  uint16_t Codes[Slots];
};

namespace {

void Put16(Bytes& Out, int V) { PutBytes(Out, {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8)}); }

void PutColourTable(Bytes& Out, const Rgb* Palette, int Colors) {
  const int Entries = 1 << ColorBits(Colors);
  for (int I = 0; I < Entries; ++I) {
    const Rgb C = I < Colors ? Palette[I] : Rgb{0, 0, 0};
    PutBytes(Out, {C.R, C.G, C.B});
  }
}

// Codes packed least significant bit first, cut into sub-blocks of up to 255 bytes.
struct CodeWriter {
  Bytes& Out;
  uint8_t Block[255] = {};
  int Filled = 0;
  uint32_t Bits = 0;
  int Count = 0;
  void Byte(uint8_t B) {
    Block[Filled++] = B;
    if (Filled == 255) EndBlock();
  }
  void EndBlock() {
    if (Filled == 0) return;
    Out.Append(static_cast<uint8_t>(Filled));
    Out.Append(Block, static_cast<std::size_t>(Filled));
    Filled = 0;
  }
  void Put(int Code, int Width) {
    Bits |= static_cast<uint32_t>(Code) << Count;
    Count += Width;
    while (Count >= 8) {
      Byte(static_cast<uint8_t>(Bits));
      Bits >>= 8;
      Count -= 8;
    }
  }
  void Finish() {
    if (Count > 0) Byte(static_cast<uint8_t>(Bits));
    EndBlock();
    Out.Append(uint8_t{0});
  }
};

void Encode(GifStream& S, const IndexedPicture& Picture, const PixelRect& Rect, int Colors, Bytes& Out) {
  const int MinBits = ColorBits(Colors) < 2 ? 2 : ColorBits(Colors);
  const int Clear = 1 << MinBits, End = Clear + 1;
  Out.Append(static_cast<uint8_t>(MinBits));
  CodeWriter W{Out};
  int Width = MinBits + 1, Next = End + 1;
  auto Reset = [&] {
    std::memset(S.Keys, 0xFF, sizeof S.Keys);
    Width = MinBits + 1;
    Next = End + 1;
  };
  Reset();
  W.Put(Clear, Width);
  int Prefix = -1;
  for (int Y = Rect.Y1; Y <= Rect.Y2; ++Y) {
    const uint8_t* Row = Picture.Pixels + static_cast<std::size_t>(Y) * Picture.Width;
    for (int X = Rect.X1; X <= Rect.X2; ++X) {
      const int K = ShownIndex(Row[X], Colors);
      if (Prefix < 0) {
        Prefix = K;
        continue;
      }
      const int32_t Key = Prefix << 8 | K;
      int Slot = static_cast<int>(static_cast<uint32_t>(Key * 31 + K) % GifStream::Slots);
      while (S.Keys[Slot] != -1 && S.Keys[Slot] != Key) Slot = Slot + 1 == GifStream::Slots ? 0 : Slot + 1;
      if (S.Keys[Slot] == Key) {
        Prefix = S.Codes[Slot];
        continue;
      }
      W.Put(Prefix, Width);
      S.Keys[Slot] = Key;
      S.Codes[Slot] = static_cast<uint16_t>(Next);
      // The decoder learns each code one step later: widen once it could read Next.
      if (Next >= (1 << Width) && Width < 12) ++Width;
      if (++Next == 4096) {
        W.Put(Clear, Width);
        Reset();
      }
      Prefix = K;
    }
  }
  if (Prefix >= 0) W.Put(Prefix, Width);
  W.Put(End, Width);
  W.Finish();
}

}  // namespace

GifStream* OwnGifBegin(int Width, int Height, const Rgb* Palette, int Colors, Bytes& Out) {
  GifStream* S = new (std::nothrow) GifStream;
  if (!S) return nullptr;
  S->Width = Width;
  S->Height = Height;
  Out.Append("GIF89a", 6);
  Put16(Out, Width);
  Put16(Out, Height);
  // A global table, 8 bits a primary, its size.
  PutBytes(Out, {static_cast<uint8_t>(0xF0 | (ColorBits(Colors) - 1)), 0, 0});
  PutColourTable(Out, Palette, Colors);
  PutBytes(Out, {0x21, 0xFF, 11});
  Out.Append("NETSCAPE2.0", 11);
  PutBytes(Out, {3, 1, 0, 0, 0});  // played for ever
  if (Out.Failed) {
    delete S;
    return nullptr;
  }
  return S;
}

bool OwnGifFrame(GifStream* S, const IndexedPicture& Picture, const PixelRect& Rect, bool LocalColors, int DelayCs,
                 Bytes& Out) {
  // Left in place for the next frame to draw over.
  PutBytes(Out, {0x21, 0xF9, 4, 1 << 2});
  Put16(Out, DelayCs);
  PutBytes(Out, {0, 0, 0x2C});
  Put16(Out, Rect.X1);
  Put16(Out, Rect.Y1);
  Put16(Out, Rect.X2 - Rect.X1 + 1);
  Put16(Out, Rect.Y2 - Rect.Y1 + 1);
  if (LocalColors) {
    Out.Append(static_cast<uint8_t>(0x80 | (ColorBits(Picture.Colors) - 1)));
    PutColourTable(Out, Picture.Palette, Picture.Colors);
  } else {
    Out.Append(uint8_t{0});
  }
  Encode(*S, Picture, Rect, Picture.Colors, Out);
  return !Out.Failed;
}

bool OwnGifEnd(GifStream* S, bool Finish, Bytes& Out) {
  delete S;
  return !Finish || Out.Append(uint8_t{0x3B});
}
