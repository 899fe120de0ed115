// SPDX-License-Identifier: MIT
// Presenting a frame: into the window's own surface (on X11 our own X image, else
// SDL's), converting and scaling only the changed pixels ourselves, or through SDL's
// renderer where no window surface can be had (Wayland: SDL2 has none there without
// acceleration).
// Whole factors keep pixels crisp; a window smaller than the picture shows it
// scaled down, keeping its shape.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hosts/sdl/host_sdl_internal.h"
#include "platform/host.h"
#include "platform/pixel_layout.h"
#include "platform/shown_frame.h"
#include "platform/window.h"

namespace {

// The texture's ARGB8888.
constexpr PixelLayout TextureLayout{16, 8, 0, 0xFF000000u};

SDL_Rect ToSdl(const PixelRect& R) { return {R.X1, R.Y1, R.X2 - R.X1 + 1, R.Y2 - R.Y1 + 1}; }

// --- The window's surface: our own scaling, of what changed only ---------------------

Placement PlaceOn(const ShownFrame& Shown, int SurfaceW, int SurfaceH) {
  return FitWhole(SurfaceW, SurfaceH, Shown.Width(), Shown.Height());
}

// Count frame pixels from In as S window pixels each: the common factors unrolled.
template <int S, typename Pixel>
void FillBlocksOf(Pixel* Out, const uint8_t* In, int Count, const uint32_t* Colors) {
  for (; Count > 0; --Count, Out += S) {
    const auto Colour = static_cast<Pixel>(Colors[*In++]);
    for (int I = 0; I < S; ++I) Out[I] = Colour;
  }
}

template <typename Pixel>
void FillBlocks(Pixel* Out, const uint8_t* In, int Count, int S, const uint32_t* Colors) {
  switch (S) {
    case 2: FillBlocksOf<2>(Out, In, Count, Colors); return;
    case 3: FillBlocksOf<3>(Out, In, Count, Colors); return;
    case 4: FillBlocksOf<4>(Out, In, Count, Colors); return;
    default: break;
  }
  for (; Count > 0; --Count) {
    const auto Colour = static_cast<Pixel>(Colors[*In++]);
    for (int I = 0; I < S; ++I) *Out++ = Colour;
  }
}

// Converts the frame rectangle Part of Pixels through Colors into the surface, each
// pixel a Scale x Scale block, cut to the surface; where it landed, or an empty rect.
template <typename Pixel>
SDL_Rect ScaleInto(SDL_Surface* Surface, const Placement& At, const uint8_t* Pixels, int Width,
                   const uint32_t* Colors, const SDL_Rect& Part) {
  const int S = At.Scale;
  const int X0 = std::max(0, At.Left + Part.x * S), X1 = std::min(Surface->w, At.Left + (Part.x + Part.w) * S);
  const int Y0 = std::max(0, At.Top + Part.y * S), Y1 = std::min(Surface->h, At.Top + (Part.y + Part.h) * S);
  if (X0 >= X1 || Y0 >= Y1) return {0, 0, 0, 0};
  auto* Base = static_cast<uint8_t*>(Surface->pixels);
  const std::size_t Bytes = static_cast<std::size_t>(X1 - X0) * sizeof(Pixel);
  // Uncut at the surface's edges (the usual case), a row is whole blocks.
  const bool WholeBlocks = (X0 - At.Left) % S == 0 && (X1 - At.Left) % S == 0;
  for (int Y = Y0; Y < Y1;) {
    const int Row = (Y - At.Top) / S;
    const int Repeat = std::min(Y1, At.Top + (Row + 1) * S) - Y;  // this frame row's surface rows
    const uint8_t* In = Pixels + static_cast<std::size_t>(Row) * Width;
    auto* Out = reinterpret_cast<Pixel*>(Base + static_cast<std::size_t>(Y) * Surface->pitch);
    if (S == 1) {
      for (int X = X0; X < X1; ++X) Out[X] = static_cast<Pixel>(Colors[In[X - At.Left]]);
    } else if (WholeBlocks) {
      FillBlocks(Out + X0, In + (X0 - At.Left) / S, (X1 - X0) / S, S, Colors);
    } else {
      int Column = (X0 - At.Left) / S, Left = S - (X0 - At.Left) % S;
      for (int X = X0; X < X1; ++Column, Left = S) {
        const auto Colour = static_cast<Pixel>(Colors[In[Column]]);
        for (const int End = std::min(X1, X + Left); X < End; ++X) Out[X] = Colour;
      }
    }
    for (int I = 1; I < Repeat; ++I) {
      std::memcpy(Base + static_cast<std::size_t>(Y + I) * Surface->pitch + static_cast<std::size_t>(X0) * sizeof(Pixel),
                  Out + X0, Bytes);
    }
    Y += Repeat;
  }
  return {X0, Y0, X1 - X0, Y1 - Y0};
}

// 16-bit surfaces (15- and 16-bit screens) or 32-bit ones.
SDL_Rect ScaleIntoSurface(SDL_Surface* Surface, const Placement& At, const uint8_t* Pixels, int Width,
                          const uint32_t* Colors, const SDL_Rect& Part) {
  if (Surface->format->BytesPerPixel == 2) return ScaleInto<uint16_t>(Surface, At, Pixels, Width, Colors, Part);
  return ScaleInto<uint32_t>(Surface, At, Pixels, Width, Colors, Part);
}

bool SmallerThanPicture(const ShownFrame& Shown, const SDL_Surface* Surface) {
  return Surface->w < Shown.Width() || Surface->h < Shown.Height();
}

// A window smaller than the picture (a small desktop) shows all of it scaled down,
// keeping its shape: nearest neighbour by any factor below 1, the whole picture
// each time (rare, and never large).
template <typename Pixel>
void ScaleDownInto(SDL_Surface* Surface, const ShownFrame& Shown) {
  const long W = Shown.Width(), H = Shown.Height();
  const long FitW = std::min<long>(Surface->w, Surface->h * W / H), FitH = std::min<long>(Surface->h, Surface->w * H / W);
  const long Left = (Surface->w - FitW) / 2, Top = (Surface->h - FitH) / 2;
  auto* Base = static_cast<uint8_t*>(Surface->pixels);
  for (long Y = 0; Y < FitH; ++Y) {
    const uint8_t* In = Shown.Pixels() + (Y * H / FitH) * W;
    auto* Out = reinterpret_cast<Pixel*>(Base + static_cast<std::size_t>(Top + Y) * Surface->pitch) + Left;
    for (long X = 0; X < FitW; ++X) Out[X] = static_cast<Pixel>(Shown.Colors()[In[X * W / FitW]]);
  }
}

// How changes are joined into rectangles. A moving star changes a few thousand
// pixels along ten thin lines; at 4x every frame pixel is 16 in the window, so a
// rectangle around whole lines would convert hundreds of thousands of pixels: on the
// surface, runs are joined only while the pixels they add cost less than another
// rectangle does in SDL and the X server.
constexpr int SurfaceRectCostPx = 256;  // window pixels worth one more rectangle

ChangeJoining SurfaceJoining(int Scale) {
  return {MaxSurfaceRects, std::max(1, SurfaceRectCostPx / (Scale * Scale))};
}

// Each renderer copy has a fixed cost in SDL: a few rectangles, joined across some
// sixteen rows of the picture.
ChangeJoining RendererJoining(int Width) { return {8, 16 * Width}; }

// Whole factors keep pixels crisp, but a factor of 1 does not fit a window smaller
// than the picture: then any factor below 1, keeping the shape.
void FitRenderer(RendererPresenter& Presenter, int Width, int Height) {
  int W = 0, H = 0;
  SDL_GetRendererOutputSize(Presenter.Renderer, &W, &H);
  const bool Smaller = W < Width || H < Height;
  SDL_RenderSetIntegerScale(Presenter.Renderer, Smaller ? SDL_FALSE : SDL_TRUE);
}

}  // namespace

// --- The presenters ------------------------------------------------------------------

// Pixels of 16 or 32 bits whose channels are runs of bits: every TrueColor layout a
// desktop uses (15, 16, 24 and 30 bits deep).
bool SurfaceLayoutOf(const SDL_PixelFormat& Format, PixelLayout& Layout) {
  return PixelLayoutFromMasks(Format.BytesPerPixel, Format.Rmask, Format.Gmask, Format.Bmask, Format.Amask, Layout);
}

void RepaintSurface(const ShownFrame& Shown, SurfacePresenter& Presenter, SDL_Surface* Surface) {
  if (SDL_MUSTLOCK(Surface) && SDL_LockSurface(Surface) != 0) return;
  SDL_FillRect(Surface, nullptr, Presenter.Layout.Opaque);  // opaque black
  if (SmallerThanPicture(Shown, Surface)) {
    if (Surface->format->BytesPerPixel == 2) {
      ScaleDownInto<uint16_t>(Surface, Shown);
    } else {
      ScaleDownInto<uint32_t>(Surface, Shown);
    }
  } else {
    ScaleIntoSurface(Surface, PlaceOn(Shown, Surface->w, Surface->h), Shown.Pixels(), Shown.Width(),
                     Shown.Colors(), {0, 0, Shown.Width(), Shown.Height()});
  }
  if (SDL_MUSTLOCK(Surface)) SDL_UnlockSurface(Surface);
  Presenter.SurfaceW = Surface->w;
  Presenter.SurfaceH = Surface->h;
}

int PresentToSurface(ShownFrame& Shown, SurfacePresenter& Presenter, SDL_Surface* Surface, const uint8_t* Pixels,
                     const uint32_t (&Colors)[256], const DrawnArea& Drawn, SDL_Rect (&Out)[MaxSurfaceRects]) {
  if (SmallerThanPicture(Shown, Surface) || Surface->w != Presenter.SurfaceW || Surface->h != Presenter.SurfaceH) {
    Shown.Forget();
  }
  const Placement At = PlaceOn(Shown, Surface->w, Surface->h);
  // A frame like the last one (a still star) costs the comparison of what it drew.
  const ShownFrame::Changes Changes = Shown.Update(Pixels, Colors, Drawn, SurfaceJoining(At.Scale));
  if (Changes.Whole) {
    RepaintSurface(Shown, Presenter, Surface);
    Out[0] = {0, 0, Surface->w, Surface->h};
    return 1;
  }
  if (Changes.Count == 0) return 0;
  if (SDL_MUSTLOCK(Surface) && SDL_LockSurface(Surface) != 0) return 0;
  int Count = 0;
  for (int I = 0; I < Changes.Count; ++I) {
    const SDL_Rect Put = ScaleIntoSurface(Surface, At, Pixels, Shown.Width(), Colors, ToSdl(Changes.Rects[I]));
    if (Put.w > 0) Out[Count++] = Put;
  }
  if (SDL_MUSTLOCK(Surface)) SDL_UnlockSurface(Surface);
  return Count;
}

bool OpenRendererPresenter(RendererPresenter& Presenter, SDL_Renderer* Renderer, int Width, int Height) {
  Presenter = RendererPresenter{};
  Presenter.Renderer = Renderer;
  if (!Renderer) return false;
  SDL_RenderSetLogicalSize(Renderer, Width, Height);
  FitRenderer(Presenter, Width, Height);
  SDL_RendererInfo Info{};
  Presenter.KeepsPicture =
      SDL_GetRendererInfo(Renderer, &Info) == 0 && Info.name && SDL_strcmp(Info.name, "software") == 0;
  // The renderers' own 32-bit format, so updating the texture is a plain copy.
  Presenter.Texture =
      SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, Width, Height);
  if (!Presenter.Texture) return false;
  void* Out = nullptr;
  int Pitch = 0;
  if (SDL_LockTexture(Presenter.Texture, nullptr, &Out, &Pitch) != 0) return false;
  std::memset(Out, 0, static_cast<std::size_t>(Pitch) * Height);
  SDL_UnlockTexture(Presenter.Texture);
  return true;
}

void CloseRendererPresenter(RendererPresenter& Presenter) {
  if (Presenter.Texture) SDL_DestroyTexture(Presenter.Texture);
  if (Presenter.Renderer) SDL_DestroyRenderer(Presenter.Renderer);
  Presenter = RendererPresenter{};
}

// The whole window: bars and picture.
void RedrawRenderer(RendererPresenter& Presenter) {
  SDL_GetRendererOutputSize(Presenter.Renderer, &Presenter.OutputW, &Presenter.OutputH);
  SDL_SetRenderDrawColor(Presenter.Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Presenter.Renderer);
  SDL_RenderCopy(Presenter.Renderer, Presenter.Texture, nullptr, nullptr);
  SDL_RenderPresent(Presenter.Renderer);
}

void PresentThroughRenderer(ShownFrame& Shown, RendererPresenter& Presenter, const uint8_t* Pixels,
                            const uint32_t (&Colors)[256], const DrawnArea& Drawn) {
  const int Width = Shown.Width();
  const ShownFrame::Changes Changes = Shown.Update(Pixels, Colors, Drawn, RendererJoining(Width));
  if (Changes.Count == 0) return;
  // The rows from the first change to the last, whole: other renderers upload what is locked.
  int Top = Changes.Rects[0].Y1, Bottom = Changes.Rects[0].Y2;
  for (int I = 1; I < Changes.Count; ++I) Bottom = std::max(Bottom, Changes.Rects[I].Y2);
  const SDL_Rect Locked{0, Top, Width, Bottom - Top + 1};
  void* Texture = nullptr;
  int Pitch = 0;
  if (SDL_LockTexture(Presenter.Texture, &Locked, &Texture, &Pitch) != 0) {
    Shown.Forget();  // what the texture holds is unknown now
    return;
  }
  for (int I = 0; I < Changes.Count; ++I) {
    const PixelRect& R = Changes.Rects[I];
    for (int Y = R.Y1; Y <= R.Y2; ++Y) {
      const uint8_t* In = Pixels + static_cast<std::size_t>(Y) * Width;
      auto* Line = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(Texture) + static_cast<std::size_t>(Y - Top) * Pitch);
      for (int X = R.X1; X <= R.X2; ++X) Line[X] = Colors[In[X]];
    }
  }
  SDL_UnlockTexture(Presenter.Texture);
  // The window's surface still holds the rest of the picture and the black bars, as
  // long as it is the one the last whole redraw painted (a new size means a new one).
  int OutputW = 0, OutputH = 0;
  SDL_GetRendererOutputSize(Presenter.Renderer, &OutputW, &OutputH);
  if (Changes.Whole || !Presenter.KeepsPicture || OutputW != Presenter.OutputW || OutputH != Presenter.OutputH) {
    RedrawRenderer(Presenter);
    return;
  }
  for (int I = 0; I < Changes.Count; ++I) {
    const SDL_Rect Part = ToSdl(Changes.Rects[I]);
    SDL_RenderCopy(Presenter.Renderer, Presenter.Texture, &Part, &Part);
  }
  SDL_RenderPresent(Presenter.Renderer);
}

// --- The window's presenter ----------------------------------------------------------

namespace {

// The part of SDL's surface the window really has: SDL sizes its surface to the
// screen on a full-screen request that no window manager carried out.
SDL_Surface* VisiblePart(SDL_Surface* Whole) {
  SDL_Surface*& View = Sdl.VisibleView;
  int W = 0, H = 0;
  if (!Whole || !X11WindowSize(W, H) || (W >= Whole->w && H >= Whole->h)) return Whole;
  W = std::min(W, Whole->w);
  H = std::min(H, Whole->h);
  if (View && View->pixels == Whole->pixels && View->w == W && View->h == H && View->pitch == Whole->pitch &&
      View->format->format == Whole->format->format) {
    return View;
  }
  SDL_FreeSurface(View);
  View = SDL_CreateRGBSurfaceWithFormatFrom(Whole->pixels, W, H, Whole->format->BitsPerPixel, Whole->pitch,
                                            Whole->format->format);
  return View ? View : Whole;
}

SDL_Surface* WindowSurface() {
  return Sdl.OwnImage ? X11ImageSurface() : VisiblePart(SDL_GetWindowSurface(Sdl.Window));
}

void ShowSurface(const SDL_Rect* Rects, int Count) {
  if (Sdl.OwnImage) {
    PutX11Image(Rects, Count);
  } else {
    SDL_UpdateWindowSurfaceRects(Sdl.Window, Rects, Count);
  }
}

}  // namespace

bool SdlOpenPresenter() {
  // On X11 our own image (host_sdl_ximage.cpp), else SDL's surface.
  Sdl.UseSurface = Sdl.OwnImage = OpenX11Image(Sdl.Window, Sdl.Surface.Layout);
  if (Sdl.UseSurface) return true;
  SDL_Surface* Surface = SDL_GetWindowSurface(Sdl.Window);
  Sdl.UseSurface = Surface && SurfaceLayoutOf(*Surface->format, Sdl.Surface.Layout);
  if (Sdl.UseSurface) return true;
  return OpenRendererPresenter(Sdl.Render, SDL_CreateRenderer(Sdl.Window, -1, 0), Sdl.Shown.Width(),
                               Sdl.Shown.Height());
}

void SdlClosePresenter() {
  if (Sdl.OwnImage) CloseX11Image();
  SDL_FreeSurface(Sdl.VisibleView);
  Sdl.VisibleView = nullptr;
  CloseRendererPresenter(Sdl.Render);
}

void SdlFitPicture() {
  if (Sdl.Render.Renderer) FitRenderer(Sdl.Render, Sdl.Shown.Width(), Sdl.Shown.Height());
}

void SdlRedraw() {
  if (!Sdl.UseSurface) {
    RedrawRenderer(Sdl.Render);
    return;
  }
  SDL_Surface* Surface = WindowSurface();
  if (!Surface) return;
  RepaintSurface(Sdl.Shown, Sdl.Surface, Surface);
  const SDL_Rect Whole{0, 0, Surface->w, Surface->h};
  ShowSurface(&Whole, 1);
}

namespace {

void PresentFrame(const uint8_t* Pixels, const Rgb* Palette, int Colors, const DrawnArea& Drawn) {
  uint32_t Packed[256];
  PackPalette(Palette, Colors, Sdl.UseSurface ? Sdl.Surface.Layout : TextureLayout, Packed);
  if (Sdl.RepaintPending) {
    // Exposed or resized since the last frame: this one is shown whole.
    Sdl.RepaintPending = false;
    Sdl.Shown.Forget();
  }
  if (!Sdl.UseSurface) {
    PresentThroughRenderer(Sdl.Shown, Sdl.Render, Pixels, Packed, Drawn);
    return;
  }
  SDL_Surface* Surface = WindowSurface();
  if (!Surface) return;
  SDL_Rect Changed[MaxSurfaceRects];
  const int Count = PresentToSurface(Sdl.Shown, Sdl.Surface, Surface, Pixels, Packed, Drawn, Changed);
  if (Count > 0) ShowSurface(Changed, Count);
}

}  // namespace

void SdlPresent(const uint8_t* Pixels, int Width, int Height, const Rgb* Palette, int Colors,
                const DrawnArea& Drawn) {
  if (!Sdl.Shown.Pixels() || Width != Sdl.Shown.Width() || Height != Sdl.Shown.Height()) return;
  PresentFrame(Pixels, Palette, Colors, Drawn);
  // What the window shows now is in Shown.
  if (CaptureShown(Sdl.Captures, {Sdl.Shown.Pixels(), Width, Height, Palette, Colors}, SdlTicksUs)) {
    SdlShowCaptureTitle();
  }
}
