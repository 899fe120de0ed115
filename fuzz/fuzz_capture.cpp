// SPDX-License-Identifier: MIT
// The capture encoders on any frames and rectangles: our GIF and PNG encoders and the
// libraries' must give files that the libraries' decoders read back exactly. The input
// is [width-1][height-1][colours-1][frames...]: each frame is [x1][y1][x2][y2][delay]
// [local colours?] then its pixels, taken in turn from the rest of the input (repeated
// when it runs out). Rectangles are cut to the frame and put in order.
//
// Checks: every frame as decoded, laid over the ones before, is the frame given in its
// rectangle and what the last frames left outside it; its delay is the one given; the
// PNG of the last frame decodes to its colours.
// max_len: 4096, enough for a few frames of a small picture (fuzz/run.sh reads this line)
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/capture.h"

namespace {

struct Reader {
  const uint8_t* Data;
  std::size_t Size, At;
  uint8_t Next() { return At < Size ? Data[At++] : 0; }
};

struct MemoryFile {
  const Bytes* File;
  std::size_t At;
};

int ReadMemory(GifFileType* Gif, GifByteType* Out, int Length) {
  auto* M = static_cast<MemoryFile*>(Gif->UserData);
  const std::size_t N = std::min<std::size_t>(static_cast<std::size_t>(Length), M->File->size() - M->At);
  std::memcpy(Out, M->File->data() + M->At, N);
  M->At += N;
  return static_cast<int>(N);
}

struct Frame {
  std::vector<uint8_t> Pixels;
  PixelRect Rect;
  int Delay;
  bool Local;
  std::vector<Rgb> Palette;
};

uint32_t Colour(const Rgb& C) { return uint32_t{C.R} << 16 | uint32_t{C.G} << 8 | C.B; }

void CheckGif(const CaptureCodecs& Codecs, int W, int H, const std::vector<Rgb>& Palette, const std::vector<Frame>& Frames) {
  Bytes File;
  GifStream* S = Codecs.GifBegin(W, H, Palette.data(), static_cast<int>(Palette.size()), File);
  FUZZ_CHECK(S);
  for (const Frame& F : Frames) {
    const std::vector<Rgb>& Colours = F.Local ? F.Palette : Palette;
    FUZZ_CHECK(Codecs.GifFrame(S, {F.Pixels.data(), W, H, Colours.data(), static_cast<int>(Colours.size())}, F.Rect,
                               F.Local, F.Delay, File));
  }
  FUZZ_CHECK(Codecs.GifEnd(S, true, File));

  MemoryFile M{&File, 0};
  int Error = 0;
  GifFileType* Gif = DGifOpen(&M, ReadMemory, &Error);
  FUZZ_CHECK(Gif);
  FUZZ_CHECK(DGifSlurp(Gif) == GIF_OK);
  FUZZ_CHECK(Gif->SWidth == W && Gif->SHeight == H);
  FUZZ_CHECK(Gif->ImageCount == static_cast<int>(Frames.size()));
  std::vector<uint32_t> Shown(static_cast<std::size_t>(W) * H, 0), Wanted(Shown.size(), 0);
  for (int I = 0; I < Gif->ImageCount; ++I) {
    const Frame& F = Frames[static_cast<std::size_t>(I)];
    const SavedImage& Image = Gif->SavedImages[I];
    FUZZ_CHECK(Image.ImageDesc.Left == F.Rect.X1 && Image.ImageDesc.Top == F.Rect.Y1);
    FUZZ_CHECK(Image.ImageDesc.Width == F.Rect.X2 - F.Rect.X1 + 1 && Image.ImageDesc.Height == F.Rect.Y2 - F.Rect.Y1 + 1);
    const ColorMapObject* Map = Image.ImageDesc.ColorMap ? Image.ImageDesc.ColorMap : Gif->SColorMap;
    FUZZ_CHECK(Map);
    const std::vector<Rgb>& Colours = F.Local ? F.Palette : Palette;
    for (int Y = 0; Y < Image.ImageDesc.Height; ++Y) {
      for (int X = 0; X < Image.ImageDesc.Width; ++X) {
        const int V = Image.RasterBits[Y * Image.ImageDesc.Width + X];
        FUZZ_CHECK(V < Map->ColorCount);
        const GifColorType C = Map->Colors[V];
        const std::size_t At = static_cast<std::size_t>(F.Rect.Y1 + Y) * W + F.Rect.X1 + X;
        Shown[At] = uint32_t{C.Red} << 16 | uint32_t{C.Green} << 8 | C.Blue;
        const uint8_t P = F.Pixels[At];
        Wanted[At] = Colour(Colours[P < Colours.size() ? P : 0]);
      }
    }
    FUZZ_CHECK(Shown == Wanted);
    GraphicsControlBlock Control{};
    FUZZ_CHECK(DGifSavedExtensionToGCB(Gif, I, &Control) == GIF_OK);
    FUZZ_CHECK(Control.DelayTime == F.Delay);
  }
  DGifCloseFile(Gif, &Error);
}

void CheckPng(const CaptureCodecs& Codecs, int W, int H, const std::vector<Rgb>& Palette, const std::vector<uint8_t>& Pixels) {
  Bytes File;
  FUZZ_CHECK(Codecs.Png({Pixels.data(), W, H, Palette.data(), static_cast<int>(Palette.size())}, File));
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  FUZZ_CHECK(png_image_begin_read_from_memory(&Image, File.data(), File.size()));
  FUZZ_CHECK(static_cast<int>(Image.width) == W && static_cast<int>(Image.height) == H);
  Image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> Out(PNG_IMAGE_SIZE(Image));
  FUZZ_CHECK(png_image_finish_read(&Image, nullptr, Out.data(), 0, nullptr));
  for (std::size_t I = 0; I < Pixels.size(); ++I) {
    const Rgb& C = Palette[Pixels[I] < Palette.size() ? Pixels[I] : 0];
    FUZZ_CHECK(Out[3 * I] == C.R && Out[3 * I + 1] == C.G && Out[3 * I + 2] == C.B);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  if (Size < 3) return 0;
  Reader In{Data, Size, 0};
  const int W = In.Next() % 64 + 1, H = In.Next() % 64 + 1, Colors = In.Next() + 1;
  std::vector<Rgb> Palette;
  for (int I = 0; I < Colors; ++I) {
    Palette.push_back({static_cast<uint8_t>(I * 37), static_cast<uint8_t>(255 - I), static_cast<uint8_t>(I * 11 + 3)});
  }
  std::vector<Frame> Frames;
  std::vector<uint8_t> Pixels(static_cast<std::size_t>(W) * H, 0);
  const std::size_t PixelStart = In.At;
  std::size_t Taken = 0;
  while (Frames.size() < 6 && In.At < Size) {
    int X1 = In.Next() % W, Y1 = In.Next() % H, X2 = In.Next() % W, Y2 = In.Next() % H;
    if (X1 > X2) std::swap(X1, X2);
    if (Y1 > Y2) std::swap(Y1, Y2);
    const int Delay = In.Next() * 257;
    const uint8_t Options = In.Next();
    Frame F{Pixels, {X1, Y1, X2, Y2}, Delay, (Options & 1) != 0, {}};
    if (F.Local) {
      for (int I = 0; I < Options / 2 % 64 + 1; ++I) F.Palette.push_back({static_cast<uint8_t>(I), 7, static_cast<uint8_t>(I * 3)});
    }
    // Pixels inside the rectangle from the input; the rest as the last frames left them.
    for (int Y = Y1; Y <= Y2; ++Y) {
      for (int X = X1; X <= X2; ++X, ++Taken) F.Pixels[static_cast<std::size_t>(Y) * W + X] = Data[PixelStart + Taken % (Size - PixelStart)];
    }
    Pixels = F.Pixels;
    Frames.push_back(F);
  }
  if (Frames.empty()) return 0;
  for (const CaptureCodecs* Codecs : {&OwnCodecs, &LibraryCodecs}) {
    CheckGif(*Codecs, W, H, Palette, Frames);
    CheckPng(*Codecs, W, H, Palette, Pixels);
  }
  return 0;
}
