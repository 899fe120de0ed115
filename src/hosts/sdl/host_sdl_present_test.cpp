// SPDX-License-Identifier: MIT
// The window's presenters on surfaces of their own, without a display: what lands
// in each pixel, and that only what changed is converted again.
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hosts/sdl/host_sdl_internal.h"
#include "platform/host.h"
#include "platform/pixel_layout.h"
#include "platform/shown_frame.h"

namespace {

constexpr int W = 64, H = 48;  // a small picture keeps every case quick

struct SurfaceFree {
  void operator()(SDL_Surface* S) const { SDL_FreeSurface(S); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

Surface MakeSurface(int Width, int Height, uint32_t Format) {
  return Surface(SDL_CreateRGBSurfaceWithFormat(0, Width, Height, SDL_BITSPERPIXEL(Format), Format));
}

uint32_t PixelAt(const SDL_Surface* S, int X, int Y) {
  const auto* Row = static_cast<const uint8_t*>(S->pixels) + static_cast<std::size_t>(Y) * S->pitch;
  uint32_t Value = 0;
  std::memcpy(&Value, Row + static_cast<std::size_t>(X) * S->format->BytesPerPixel, S->format->BytesPerPixel);
  return Value;
}

void Fill(SDL_Surface* S, uint32_t Value) {
  for (int Y = 0; Y < S->h; ++Y) {
    auto* Row = static_cast<uint8_t*>(S->pixels) + static_cast<std::size_t>(Y) * S->pitch;
    for (int X = 0; X < S->w; ++X) std::memcpy(Row + X * S->format->BytesPerPixel, &Value, S->format->BytesPerPixel);
  }
}

// A frame and a 16-colour palette of the old adapter's levels.
struct Picture {
  std::vector<uint8_t> Pixels = std::vector<uint8_t>(W * H);
  Rgb Palette[16];
  Picture() {
    for (int Y = 0; Y < H; ++Y) {
      for (int X = 0; X < W; ++X) Pixels[Y * W + X] = static_cast<uint8_t>((X * 7 + Y * 3) % 16);
    }
    for (int I = 0; I < 16; ++I) {
      const uint8_t High = I & 8 ? 0x55 : 0;
      Palette[I] = {static_cast<uint8_t>((I & 4 ? 0xAA : 0) + High), static_cast<uint8_t>((I & 2 ? 0xAA : 0) + High),
                    static_cast<uint8_t>((I & 1 ? 0xAA : 0) + High)};
    }
  }
  uint8_t At(int X, int Y) const { return Pixels[Y * W + X]; }
};

// Drawing anywhere in the picture: the presenters compare all of it.
DrawnArea Everywhere() {
  DrawnArea Area;
  AddDrawn(Area, {0, 0, W - 1, H - 1});
  return Area;
}

// The presenter's whole state for one window.
struct Window {
  ShownFrame Shown;
  SurfacePresenter Presenter{};
  uint32_t Colors[256];
  SDL_Rect Rects[MaxSurfaceRects];

  explicit Window(const SDL_Surface* S, const Picture& P) {
    EXPECT_TRUE(Shown.Open(W, H));
    EXPECT_TRUE(SurfaceLayoutOf(*S->format, Presenter.Layout));
    PackPalette(P.Palette, 16, Presenter.Layout, Colors);
  }
  int Present(SDL_Surface* S, const Picture& P, const DrawnArea& Drawn = Everywhere()) {
    return PresentToSurface(Shown, Presenter, S, P.Pixels.data(), Colors, Drawn, Rects);
  }
};

// What a person sees at each window pixel: the picture by the largest whole factor
// that fits, centred on black, or, in a window smaller than the picture, the whole
// picture scaled down, keeping its shape.
TEST(SdlSurfacePresenter, EveryPixelOfTheWindow) {
  const struct {
    int SurfaceW, SurfaceH;
    int Scale, Left, Top;       // whole factors
    int FitW, FitH;             // scaled down (Scale 0)
  } Cases[] = {
      {64, 48, 1, 0, 0, 0, 0},      {128, 96, 2, 0, 0, 0, 0},  {200, 100, 2, 36, 2, 0, 0},
      {70, 200, 1, 3, 76, 0, 0},    {32, 24, 0, 0, 0, 32, 24}, {40, 24, 0, 4, 0, 32, 24},
      {32, 40, 0, 0, 8, 32, 24},    {193, 150, 3, 0, 3, 0, 0}, {270, 200, 4, 7, 4, 0, 0},
      {330, 260, 5, 5, 10, 0, 0},
  };
  const Picture P;
  // The layouts of 24-, 16-, 15- and 30-bit screens.
  for (const uint32_t Format : {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB555,
                                SDL_PIXELFORMAT_ARGB2101010}) {
    for (const auto& C : Cases) {
      const Surface S = MakeSurface(C.SurfaceW, C.SurfaceH, Format);
      const uint32_t Rgb = S->format->Rmask | S->format->Gmask | S->format->Bmask;
      Window Win(S.get(), P);
      Fill(S.get(), 0x12345678 & Rgb);
      ASSERT_EQ(Win.Present(S.get(), P), 1);
      EXPECT_EQ(Win.Rects[0].w, C.SurfaceW);
      EXPECT_EQ(Win.Rects[0].h, C.SurfaceH);
      int Wrong = 0;
      for (int Y = 0; Y < C.SurfaceH; ++Y) {
        for (int X = 0; X < C.SurfaceW; ++X) {
          const int PX = X - C.Left, PY = Y - C.Top;
          uint32_t Want = Win.Colors[0];  // black bars
          if (C.Scale > 0 && PX >= 0 && PY >= 0 && PX < W * C.Scale && PY < H * C.Scale) {
            Want = Win.Colors[P.At(PX / C.Scale, PY / C.Scale)];
          } else if (C.Scale == 0 && PX >= 0 && PY >= 0 && PX < C.FitW && PY < C.FitH) {
            Want = Win.Colors[P.At(PX * W / C.FitW, PY * H / C.FitH)];
          }
          Wrong += (PixelAt(S.get(), X, Y) & Rgb) != (Want & Rgb);
        }
      }
      EXPECT_EQ(Wrong, 0) << SDL_GetPixelFormatName(Format) << ", " << C.SurfaceW << "x" << C.SurfaceH;
    }
  }
}

// After the first frame only changed pixels are written: a marker painted over the
// surface survives everywhere else.
TEST(SdlSurfacePresenter, OnlyChangedPixelsAreWrittenAgain) {
  for (const int Scale : {2, 3, 4}) {
    SCOPED_TRACE(Scale);
    Picture P;
    const Surface S = MakeSurface(W * Scale, H * Scale, SDL_PIXELFORMAT_XRGB8888);
    Window Win(S.get(), P);
    ASSERT_EQ(Win.Present(S.get(), P), 1);
    constexpr uint32_t Marker = 0x00FEDCBA;
    Fill(S.get(), Marker);
    EXPECT_EQ(Win.Present(S.get(), P), 0) << "an unchanged frame";
    P.Pixels[10 * W + 20] = 15;
    EXPECT_EQ(Win.Present(S.get(), P, DrawnArea{}), 0) << "a frame that drew nothing is not compared";
    P.Pixels[10 * W + 20] = 0;
    Win.Shown.Forget();
    ASSERT_EQ(Win.Present(S.get(), P), 1);
    Fill(S.get(), Marker);
    P.Pixels[10 * W + 20] = 15;
    P.Pixels[30 * W + 50] = 15;
    const int Count = Win.Present(S.get(), P);
    ASSERT_GE(Count, 1);
    int Changed = 0;
    for (int Y = 0; Y < H * Scale; ++Y) {
      for (int X = 0; X < W * Scale; ++X) {
        const bool Moved = (X / Scale == 20 && Y / Scale == 10) || (X / Scale == 50 && Y / Scale == 30);
        const uint32_t Got = PixelAt(S.get(), X, Y);
        if (Moved) {
          EXPECT_EQ(Got, Win.Colors[15]) << X << "," << Y;
        }
        Changed += Got != Marker;
      }
    }
    EXPECT_EQ(Changed, 2 * Scale * Scale) << "two frame pixels, a block each";
    int Covered = 0;
    for (int I = 0; I < Count; ++I) Covered += Win.Rects[I].w * Win.Rects[I].h;
    EXPECT_EQ(Covered, 2 * Scale * Scale) << "the rectangles handed to the window";
  }

  Picture P;
  const Surface S = MakeSurface(128, 96, SDL_PIXELFORMAT_XRGB8888);
  Window Win(S.get(), P);
  ASSERT_EQ(Win.Present(S.get(), P), 1);
  // New colours or a new surface size: the whole window again.
  PackPalette(P.Palette + 1, 15, Win.Presenter.Layout, Win.Colors);
  EXPECT_EQ(Win.Present(S.get(), P), 1);
  EXPECT_EQ(PixelAt(S.get(), 0, 0), Win.Colors[P.At(0, 0)]);
  const Surface Larger = MakeSurface(192, 144, SDL_PIXELFORMAT_XRGB8888);
  EXPECT_EQ(Win.Present(Larger.get(), P), 1);
  EXPECT_EQ(PixelAt(Larger.get(), 191, 143), Win.Colors[P.At(W - 1, H - 1)]);
}

// The renderer path through SDL's software renderer drawing into a surface.
TEST(SdlRendererPresenter, PicturesAndChangesLandAsOnTheSurface) {
  Picture P;
  const Surface S = MakeSurface(128, 96, SDL_PIXELFORMAT_XRGB8888);
  RendererPresenter Presenter{};
  ASSERT_TRUE(OpenRendererPresenter(Presenter, SDL_CreateSoftwareRenderer(S.get()), W, H)) << SDL_GetError();
  ShownFrame Shown;
  ASSERT_TRUE(Shown.Open(W, H));
  uint32_t Colors[256];
  PackPalette(P.Palette, 16, PixelLayout{16, 8, 0, 0xFF000000u}, Colors);
  for (int Round = 0; Round < 2; ++Round) {
    PresentThroughRenderer(Shown, Presenter, P.Pixels.data(), Colors, Everywhere());
    int Wrong = 0;
    for (int Y = 0; Y < 96; ++Y) {
      for (int X = 0; X < 128; ++X) Wrong += (PixelAt(S.get(), X, Y) & 0xFFFFFF) != (Colors[P.At(X / 2, Y / 2)] & 0xFFFFFF);
    }
    EXPECT_EQ(Wrong, 0) << "round " << Round;
    P.Pixels[5 * W + 7] = 12;  // the second round shows a change
  }
  CloseRendererPresenter(Presenter);
}

// The surfaces the window surface path takes, and those left to the renderer.
TEST(SdlSurfacePresenter, LayoutsItTakes) {
  const struct {
    uint32_t Format;
    bool Taken;
  } Cases[] = {
      {SDL_PIXELFORMAT_XRGB8888, true},    {SDL_PIXELFORMAT_ARGB8888, true}, {SDL_PIXELFORMAT_XBGR8888, true},
      {SDL_PIXELFORMAT_RGB565, true},      {SDL_PIXELFORMAT_RGB555, true},   {SDL_PIXELFORMAT_ARGB2101010, true},
      {SDL_PIXELFORMAT_RGB24, false},      {SDL_PIXELFORMAT_INDEX8, false},  {SDL_PIXELFORMAT_RGB332, false},
  };
  for (const auto& C : Cases) {
    const Surface S = MakeSurface(8, 8, C.Format);
    ASSERT_TRUE(S) << SDL_GetPixelFormatName(C.Format);
    PixelLayout Layout{};
    EXPECT_EQ(SurfaceLayoutOf(*S->format, Layout), C.Taken) << SDL_GetPixelFormatName(C.Format);
  }
}

}  // namespace
