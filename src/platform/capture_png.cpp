// SPDX-License-Identifier: MIT
// Our own PNG encoder, for the builds without libpng: indexed pixels, one deflate block
// of fixed codes whose only repeats are runs and the row above, which is most of what
// a frame of lines on black has to offer.
#include <cstdint>

#include "platform/bytes.h"
#include "platform/capture.h"
#include "platform/capture_internal.h"

namespace {

void Put32Be(Bytes& Out, uint32_t V) {
  PutBytes(Out, {static_cast<uint8_t>(V >> 24), static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8),
                 static_cast<uint8_t>(V)});
}

// The length field counts the data alone, while the CRC covers type and data, so Start is taken
// after the length has gone out.
void PutChunk(Bytes& Out, const char (&Type)[5], const Bytes& Data) {
  Put32Be(Out, static_cast<uint32_t>(Data.size()));
  const std::size_t Start = Out.size();
  Out.Append(Type, 4);
  Out.Append(Data.data(), Data.size());
  // A failed Data marks Out as failed too, so OwnPng needs only one check at its end.
  if (Data.Failed) Out.Failed = true;
  if (Out.Failed) return;
  Put32Be(Out, Crc32(Out.data() + Start, Out.size() - Start));
}

// Deflate's bits: least significant first; Huffman codes go in most significant first.
struct BitWriter {
  Bytes& Out;
  // Waiting bits, the oldest lowest. Put leaves at most 7 of them, so a Value of up to 25 bits
  // still fits; it must have no bits set above Width.
  uint32_t Bits = 0;
  int Count = 0;
  void Put(uint32_t Value, int Width) {
    Bits |= Value << Count;
    Count += Width;
    while (Count >= 8) {
      Out.Append(static_cast<uint8_t>(Bits));
      Bits >>= 8;
      Count -= 8;
    }
  }
  void PutCode(uint32_t Code, int Width) {
    uint32_t Reversed = 0;
    // Code 1 of width 7 becomes 64, so its leading zeros reach the stream first.
    for (int I = 0; I < Width; ++I) Reversed |= ((Code >> I) & 1u) << (Width - 1 - I);
    Put(Reversed, Width);
  }
  void Flush() {
    if (Count > 0) Out.Append(static_cast<uint8_t>(Bits));
    Bits = 0;
    Count = 0;
  }
};

// The fixed literal/length codes.
void PutSymbol(BitWriter& W, int Symbol) {
  if (Symbol < 144) {
    W.PutCode(0x30 + Symbol, 8);
  } else if (Symbol < 256) {
    W.PutCode(0x190 + (Symbol - 144), 9);
  } else if (Symbol < 280) {
    W.PutCode(Symbol - 256, 7);
  } else {
    W.PutCode(0xC0 + (Symbol - 280), 8);
  }
}

constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                  193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Takes lengths from 3 to 258. Length 20 at distance 321 gives symbol 269 with 1 in 2 extra bits,
// then distance code 16 with 64 in 7 extra bits. Searching from the top lets 258 find its own
// entry, which has no extra bits.
void PutMatch(BitWriter& W, int Length, int Distance) {
  int L = 28;
  while (LengthBase[L] > Length) --L;
  PutSymbol(W, 257 + L);
  W.Put(static_cast<uint32_t>(Length - LengthBase[L]), LengthExtra[L]);
  int D = 29;
  while (DistanceBase[D] > Distance) --D;
  W.PutCode(static_cast<uint32_t>(D), 5);
  W.Put(static_cast<uint32_t>(Distance - DistanceBase[D]), DistanceExtra[D]);
}

// The source may overlap the bytes being matched: at distance 1 each byte is compared with the one
// before it, which finds runs. In the first row nothing lies RowBytes back, so the result is 0.
std::size_t MatchLength(const Bytes& Data, std::size_t At, std::size_t Distance) {
  if (At < Distance) return 0;
  std::size_t Length = 0;
  while (Length < 258 && At + Length < Data.size() && Data[At + Length] == Data[At + Length - Distance]) ++Length;
  return Length;
}

// zlib's stream of Data: header, one final block of fixed codes, Adler-32.
void Deflate(const Bytes& Data, std::size_t RowBytes, Bytes& Out) {
  PutBytes(Out, {0x78, 0x01});
  BitWriter W{Out};
  W.Put(1, 1);  // the last block
  W.Put(1, 2);  // of fixed codes
  for (std::size_t At = 0; At < Data.size();) {
    const std::size_t Run = MatchLength(Data, At, 1), Above = MatchLength(Data, At, RowBytes);
    // A tie goes to the run, since distance 1 takes no extra bits.
    const std::size_t Best = Above > Run ? Above : Run;
    if (Best >= 3) {
      PutMatch(W, static_cast<int>(Best), static_cast<int>(Above > Run ? RowBytes : 1));
      At += Best;
    } else {
      PutSymbol(W, Data[At++]);
    }
  }
  // The end-of-block symbol. Flush then pads the last byte with zero bits, because the checksum
  // must start on a whole byte.
  PutSymbol(W, 256);
  W.Flush();
  // Adler-32 is taken over the uncompressed bytes, not over what was written.
  uint32_t A = 1, B = 0;
  for (const uint8_t Byte : Data) {
    A = (A + Byte) % 65521;
    B = (B + A) % 65521;
  }
  Put32Be(Out, B << 16 | A);
}

}  // namespace

bool OwnPng(const IndexedPicture& Picture, Bytes& Out) {
  const int Depth = PngDepth(Picture);
  // Three pixels at 4 bits are 12 bits, rounded up to 2 bytes, and the filter byte makes 3.
  const std::size_t RowBytes = 1 + (static_cast<std::size_t>(Picture.Width) * Depth + 7) / 8;
  Bytes Raw;
  // The filter bytes are not written later, so they rely on this zero fill.
  if (!Raw.Zeroed(RowBytes * static_cast<std::size_t>(Picture.Height))) return false;
  for (int Y = 0; Y < Picture.Height; ++Y) {
    // After its filter byte, none.
    PackPngRow(Picture, Y, Depth, Raw.data() + RowBytes * static_cast<std::size_t>(Y) + 1);
  }
  PutBytes(Out, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  Bytes Header;
  Put32Be(Header, static_cast<uint32_t>(Picture.Width));
  Put32Be(Header, static_cast<uint32_t>(Picture.Height));
  PutBytes(Header, {static_cast<uint8_t>(Depth), 3, 0, 0, 0});  // indexed, no interlace
  PutChunk(Out, "IHDR", Header);
  Bytes Colours;
  for (int I = 0; I < Picture.Colors; ++I) PutBytes(Colours, {Picture.Palette[I].R, Picture.Palette[I].G, Picture.Palette[I].B});
  PutChunk(Out, "PLTE", Colours);
  Bytes Compressed;
  Deflate(Raw, RowBytes, Compressed);
  PutChunk(Out, "IDAT", Compressed);
  PutChunk(Out, "IEND", Bytes());
  return !Out.Failed;
}
