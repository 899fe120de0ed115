// SPDX-License-Identifier: MIT
// The capture encoders where the build has the libraries: libpng and giflib.
#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/capture.h"
#include "platform/capture_internal.h"

namespace {

// libpng's write callback, with the output Bytes as its io pointer. png_error doesn't return: it
// jumps back to the setjmp in WritePng.
void AppendPng(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* Out = static_cast<Bytes*>(png_get_io_ptr(Png));
  if (!Out->Append(Data, Length)) png_error(Png, "out of memory");
}

// Output goes to memory, so there is nothing to flush. It is still passed, because libpng replaces
// a null flush function with its own, which treats the io pointer as a stdio file.
void FlushPng(png_structp) {}

// Rows packed as libpng writes them, made before its set-up so that nothing with a
// destructor lives across its longjmp.
bool PackRows(const IndexedPicture& Picture, int Depth, std::vector<uint8_t>& Packed, std::vector<png_bytep>& Rows) {
  try {
    // Rounded up to whole bytes: 5 pixels at 4 bits are 20 bits, so 3 bytes.
    const std::size_t RowBytes = (static_cast<std::size_t>(Picture.Width) * Depth + 7) / 8;
    // Zeroed because PackPngRow ORs two pixels into each byte at depth 4.
    Packed.assign(RowBytes * static_cast<std::size_t>(Picture.Height), 0);
    Rows.resize(static_cast<std::size_t>(Picture.Height));
    for (int Y = 0; Y < Picture.Height; ++Y) {
      uint8_t* Row = Packed.data() + RowBytes * static_cast<std::size_t>(Y);
      // Points into Packed, which must not be resized afterwards and must outlive the write.
      Rows[static_cast<std::size_t>(Y)] = Row;
      PackPngRow(Picture, Y, Depth, Row);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WritePng(const IndexedPicture& Picture, int Depth, png_bytep* Rows, const png_color* Colours, Bytes& Out) {
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!Png) return false;
  png_infop Info = png_create_info_struct(Png);
  // A libpng error in any later call lands here a second time, with setjmp returning non-zero, and
  // takes the same exit as a failed allocation. Bytes already appended to Out are not taken back.
  if (!Info || setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    return false;
  }
  png_set_write_fn(Png, &Out, AppendPng, FlushPng);
  png_set_IHDR(Png, Info, static_cast<png_uint_32>(Picture.Width), static_cast<png_uint_32>(Picture.Height), Depth,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(Png, Info, Colours, Picture.Colors);
  png_set_compression_level(Png, 9);
  png_write_info(Png, Info);
  png_write_image(Png, Rows);
  png_write_end(Png, nullptr);
  png_destroy_write_struct(&Png, &Info);
  return true;
}

bool LibraryPng(const IndexedPicture& Picture, Bytes& Out) {
  const int Depth = PngDepth(Picture);
  std::vector<uint8_t> Packed;
  std::vector<png_bytep> Rows;
  if (!PackRows(Picture, Depth, Packed, Rows)) return false;
  png_color Colours[256];
  // Fills only the picture's own colours, the same number png_set_PLTE is given, so the rest of
  // the array is never read. At most 256 fit.
  for (int I = 0; I < Picture.Colors; ++I) Colours[I] = {Picture.Palette[I].R, Picture.Palette[I].G, Picture.Palette[I].B};
  return WritePng(Picture, Depth, Rows.data(), Colours, Out);
}

// giflib writes through the output function as it goes; the Bytes of the call under way.
// Handed out as a GifStream, the name of our own encoder's state.
struct LibraryGif {
  GifFileType* File;
  // Pointed at the caller's Bytes at the start of each frame and end call, since giflib's callback
  // has no other way to reach them.
  Bytes* Out;
  // Once set it stays set, so a failed append also fails the later calls on this stream.
  bool Failed;
};
// The pointer is only ever cast back to what LibraryGifBegin made; it is never read as a
// GifStream.
LibraryGif* Of(GifStream* S) { return reinterpret_cast<LibraryGif*>(S); }

// giflib takes a count shorter than Length as a write error. Failed records it too, for callers
// that check after several giflib calls.
int AppendGif(GifFileType* File, const GifByteType* Data, int Length) {
  auto* S = static_cast<LibraryGif*>(File->UserData);
  if (Length < 0 || S->Out->Append(Data, static_cast<std::size_t>(Length))) return Length;
  S->Failed = true;
  return 0;
}

// giflib accepts only power-of-two table sizes, so the rest is filled with black: 5 colours need 3
// bits, giving 8 entries, 3 of them black. The caller frees the map; null means no memory.
ColorMapObject* MapOf(const Rgb* Palette, int Colors) {
  const int Entries = 1 << ColorBits(Colors);
  GifColorType Table[256];
  for (int I = 0; I < Entries; ++I) {
    const Rgb C = I < Colors ? Palette[I] : Rgb{0, 0, 0};
    Table[I] = {C.R, C.G, C.B};
  }
  return GifMakeMapObject(Entries, Table);
}

GifStream* LibraryGifBegin(int Width, int Height, const Rgb* Palette, int Colors, Bytes& Out) {
  auto* S = new (std::nothrow) LibraryGif{nullptr, &Out, false};
  if (!S) return nullptr;
  int Error = 0;
  S->File = EGifOpen(S, AppendGif, &Error);
  ColorMapObject* Map = S->File ? MapOf(Palette, Colors) : nullptr;
  bool Done = Map != nullptr;
  if (Done) {
    // The looping extension and frame delays belong to GIF89a, so the version is set before the
    // screen descriptor writes the header.
    EGifSetGifVersion(S->File, true);
    Done = EGifPutScreenDesc(S->File, Width, Height, 8, 0, Map) == GIF_OK;
  }
  // giflib keeps its own copy of the map, so this one is freed on success and failure alike; null
  // is accepted.
  GifFreeMapObject(Map);
  GifByteType Loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // Sub-block 1 followed by a 16-bit repeat count, where 0 means without end.
  GifByteType Forever[] = {1, 0, 0};
  Done = Done && EGifPutExtensionLeader(S->File, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(S->File, sizeof Loop, Loop) == GIF_OK &&
         EGifPutExtensionBlock(S->File, sizeof Forever, Forever) == GIF_OK &&
         EGifPutExtensionTrailer(S->File) == GIF_OK;
  if (!Done || S->Failed) {
    // Closing also frees giflib's state and may still write through AppendGif, so S is deleted
    // only afterwards.
    if (S->File) EGifCloseFile(S->File, &Error);
    delete S;
    return nullptr;
  }
  return reinterpret_cast<GifStream*>(S);
}

bool LibraryGifFrame(GifStream* Stream, const IndexedPicture& Picture, const PixelRect& Rect, bool LocalColors,
                     int DelayCs, Bytes& Out) {
  LibraryGif* S = Of(Stream);
  S->Out = &Out;
  GraphicsControlBlock Control{};
  // The frame stays in place, so the next rectangle only has to cover what changed.
  Control.DisposalMode = DISPOSE_DO_NOT;
  Control.DelayTime = DelayCs;
  Control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType Extension[4];
  const size_t Length = EGifGCBToExtension(&Control, Extension);
  if (EGifPutExtension(S->File, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(Length), Extension) != GIF_OK) return false;
  ColorMapObject* Map = LocalColors ? MapOf(Picture.Palette, Picture.Colors) : nullptr;
  if (LocalColors && !Map) return false;
  // giflib drops the last frame's own colours without freeing them when the next has none.
  if (!Map && S->File->Image.ColorMap) {
    GifFreeMapObject(S->File->Image.ColorMap);
    // Cleared so that giflib doesn't free the same map again at a later frame or at close.
    S->File->Image.ColorMap = nullptr;
  }
  const int W = Rect.X2 - Rect.X1 + 1;
  GifPixelType Line[65536];
  if (W > 65536) return false;
  bool Done = EGifPutImageDesc(S->File, Rect.X1, Rect.Y1, W, Rect.Y2 - Rect.Y1 + 1, false, Map) == GIF_OK;
  GifFreeMapObject(Map);
  for (int Y = Rect.Y1; Done && Y <= Rect.Y2; ++Y) {
    const uint8_t* Row = Picture.Pixels + static_cast<std::size_t>(Y) * Picture.Width + Rect.X1;
    // Indices past the palette become colour 0. The copy is also needed because EGifPutLine takes
    // a writable line and may mask its pixels.
    for (int X = 0; X < W; ++X) Line[X] = ShownIndex(Row[X], Picture.Colors);
    Done = EGifPutLine(S->File, Line, W) == GIF_OK;
  }
  return Done && !S->Failed;
}

bool LibraryGifEnd(GifStream* Stream, bool Finish, Bytes& Out) {
  LibraryGif* S = Of(Stream);
  S->Out = &Out;
  // giflib writes the trailer as it closes; a stream not finished is thrown away after.
  Bytes Ignored;
  // Ignored lives until the function returns, so it is still there when the close writes its last
  // bytes.
  if (!Finish) S->Out = &Ignored;
  int Error = 0;
  const bool Closed = EGifCloseFile(S->File, &Error) == GIF_OK;
  const bool Done = Closed && !S->Failed;
  delete S;
  // An abandoned stream reports success whatever the close returned, as its output is not wanted.
  return Done || !Finish;
}

}  // namespace

// A stream from this GifBegin must go back to this table's GifFrame and GifEnd: the built-in
// encoder's GifStream has a different layout behind the same pointer type.
const CaptureCodecs LibraryCodecs{
    .Png = LibraryPng,
    .GifBegin = LibraryGifBegin,
    .GifFrame = LibraryGifFrame,
    .GifEnd = LibraryGifEnd,
};
