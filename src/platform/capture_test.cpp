// SPDX-License-Identifier: MIT
// The capture encoders, ours and the libraries', decoded by the libraries' decoders;
// the recorder's frames and timing; names, folders and the files left behind.
#include "platform/capture.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hosts/headless/host_headless.h"

// Captures' text against the tests' strings, and in their messages.
static bool operator==(const CaptureText& A, const std::string& B) { return B == A.c_str(); }
// Both operators stay outside the unnamed namespace so that gtest's templates find them through
// the type of their argument.
static std::ostream& operator<<(std::ostream& Out, const CaptureText& Text) { return Out << Text.c_str(); }

namespace {

namespace fs = std::filesystem;

// --- Decoders ----------------------------------------------------------------------------

std::vector<Rgb> Expected(const IndexedPicture& P) {
  std::vector<Rgb> Out;
  // A pixel value at or past Colors is expected to show colour 0, and each encoder is held to
  // that.
  for (int I = 0; I < P.Width * P.Height; ++I) Out.push_back(P.Palette[P.Pixels[I] < P.Colors ? P.Pixels[I] : 0]);
  return Out;
}

// The sizes are compared first, so std::equal can't read past the end of a shorter B.
bool Same(const std::vector<Rgb>& A, const std::vector<Rgb>& B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](const Rgb& X, const Rgb& Y) { return X.R == Y.R && X.G == Y.G && X.B == Y.B; });
}

// libpng's reader; also says whether the file is indexed and how deep.
std::vector<Rgb> DecodePng(const Bytes& File, int& Width, int& Height, int& Depth, bool& Indexed) {
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  // On failure the result is empty and the outputs may keep the caller's values. The caller starts
  // them at 0, so its comparisons fail instead of reading garbage.
  if (!png_image_begin_read_from_memory(&Image, File.data(), File.size())) return {};
  Width = static_cast<int>(Image.width);
  Height = static_cast<int>(Image.height);
  Indexed = (Image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  // The signature takes 8 bytes, the chunk's length and type 8 more, width and height another 8,
  // which puts the depth at offset 24.
  Depth = File.size() > 24 ? File[24] : 0;  // IHDR's bit depth
  // Set between the two libpng calls, this makes it expand the palette to RGB. It overwrites the
  // file's own format, so Indexed has to be read before it.
  Image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> Rgb8(PNG_IMAGE_SIZE(Image));
  if (!png_image_finish_read(&Image, nullptr, Rgb8.data(), 0, nullptr)) return {};
  std::vector<Rgb> Out;
  for (std::size_t I = 0; I + 2 < Rgb8.size(); I += 3) Out.push_back({Rgb8[I], Rgb8[I + 1], Rgb8[I + 2]});
  return Out;
}

// The place giflib has reached in the file. At never passes the file's size, because ReadMemory
// advances it only by what it copied.
struct MemoryReader {
  const Bytes* File;
  std::size_t At;
};

// Called by giflib whenever it wants bytes. Near the end it copies what is left and returns the
// smaller count, from which giflib sees that a truncated file has run out.
int ReadMemory(GifFileType* Gif, GifByteType* Out, int Length) {
  auto* R = static_cast<MemoryReader*>(Gif->UserData);
  const int N = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(Length), R->File->size() - R->At));
  std::memcpy(Out, R->File->data() + R->At, static_cast<std::size_t>(N));
  R->At += static_cast<std::size_t>(N);
  return N;
}

// One frame as a viewer would see it: the whole canvas, not just the rectangle stored in the file,
// with its delay in hundredths of a second.
struct Shown {
  std::vector<Rgb> Pixels;
  int DelayCs;
};

// giflib's reader: what each frame shows once laid over the ones before, and for how long.
std::vector<Shown> DecodeGif(const Bytes& File, int& Width, int& Height, std::string& Why) {
  MemoryReader Reader{&File, 0};
  int Error = 0;
  // Gif keeps the address of Reader, so Reader must live until the file is closed.
  GifFileType* Gif = DGifOpen(&Reader, ReadMemory, &Error);
  if (!Gif) {
    Why = "DGifOpen failed";
    return {};
  }
  std::vector<Shown> Frames;
  // Reads the whole file at once. On an error no frames are returned, even if some were decoded,
  // so the caller's check of the count fails and prints Why.
  if (DGifSlurp(Gif) != GIF_OK) {
    Why = std::string("DGifSlurp: ") + GifErrorString(Gif->Error);
    DGifCloseFile(Gif, &Error);
    return {};
  }
  Width = Gif->SWidth;
  Height = Gif->SHeight;
  // The canvas lives across the loop: what a frame's rectangle doesn't cover keeps the pixels of
  // the frames before. It starts out black.
  std::vector<Rgb> Canvas(static_cast<std::size_t>(Width) * Height, Rgb{0, 0, 0});
  for (int I = 0; I < Gif->ImageCount; ++I) {
    const SavedImage& Image = Gif->SavedImages[I];
    // A frame's own colour table takes precedence over the file's.
    const ColorMapObject* Map = Image.ImageDesc.ColorMap ? Image.ImageDesc.ColorMap : Gif->SColorMap;
    for (int Y = 0; Y < Image.ImageDesc.Height; ++Y) {
      for (int X = 0; X < Image.ImageDesc.Width; ++X) {
        const GifColorType C = Map->Colors[Image.RasterBits[Y * Image.ImageDesc.Width + X]];
        // RasterBits is indexed within the frame's rectangle, Canvas within the whole screen,
        // hence the offsets by Top and Left. Each pixel of the rectangle is copied; transparency
        // and disposal play no part here.
        Canvas[static_cast<std::size_t>(Image.ImageDesc.Top + Y) * Width + Image.ImageDesc.Left + X] = {C.Red, C.Green,
                                                                                                        C.Blue};
      }
    }
    // Starts at zero, so a frame without a control block reports a delay of 0.
    GraphicsControlBlock Control{};
    DGifSavedExtensionToGCB(Gif, I, &Control);
    // Stores a copy of the canvas, as the next frame goes on drawing over the same one.
    Frames.push_back({Canvas, Control.DelayTime});
  }
  DGifCloseFile(Gif, &Error);
  return Frames;
}

// --- Pictures ------------------------------------------------------------------------------

const Rgb Ega[16] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                     {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                     {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                     {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

// Owns its pixels and palette. The IndexedPicture made from a case only points into them, so the
// case must outlive it.
struct PictureCase {
  const char* Why;
  int Width, Height, Colors;
  std::vector<uint8_t> Pixels;
  std::vector<Rgb> Palette;
};

// Gives values from 0 to Top - 1, the same ones for the same seed on each run. The raw generator
// is used with a remainder because the results of the standard distributions differ between
// libraries.
std::vector<uint8_t> Noise(int Count, int Top, unsigned Seed) {
  std::mt19937 Random(Seed);
  std::vector<uint8_t> Out(static_cast<std::size_t>(Count));
  for (uint8_t& V : Out) V = static_cast<uint8_t>(Random() % static_cast<unsigned>(Top));
  return Out;
}

std::vector<Rgb> Spread(int Colors) {
  std::vector<Rgb> Out;
  for (int I = 0; I < Colors; ++I) {
    // Red alone keeps up to 256 colours distinct, so a wrong index can't pass unnoticed. The blue
    // value wraps: for 40 it is 280 - 256 = 24.
    Out.push_back({static_cast<uint8_t>(I), static_cast<uint8_t>(255 - I), static_cast<uint8_t>(I * 7)});
  }
  return Out;
}

// The program's own first frame, as the headless host shows it.
PictureCase FirstFrame() {
  HeadlessConfig Config;
  Config.Script = {KeyAt(350, PhysicalKey::Escape)};
  const HeadlessRun Run = RunHeadless(Config);
  // Without a frame, front() would be undefined. One black pixel takes its place, and the name of
  // the case says so in the trace.
  if (Run.Frames.empty()) return {"the program's first frame (not shown)", 1, 1, 1, {0}, {Rgb{0, 0, 0}}};
  const HeadlessFrame& F = Run.Frames.front();
  return {"the program's first frame", F.Width, F.Height, static_cast<int>(F.Palette.size()), F.Pixels, F.Palette};
}

std::vector<PictureCase> PictureCases() {
  std::vector<PictureCase> Cases;
  Cases.push_back(FirstFrame());
  // The two pointers are a range, so the palette receives all 16 entries.
  Cases.push_back({"all black", 640, 480, 16, std::vector<uint8_t>(640 * 480, 0), {Ega, Ega + 16}});
  // Values run up to 255 with only 16 colours, so about 15 in 16 pixels must come out as colour 0.
  Cases.push_back({"noise in 16 colours, values past them", 640, 480, 16, Noise(640 * 480, 256, 1), {Ega, Ega + 16}});
  Cases.push_back({"one pixel", 1, 1, 16, {15}, {Ega, Ega + 16}});
  // Three pixels at 4 bits fill one and a half bytes, so each row ends in half a byte of padding.
  Cases.push_back({"odd width, 4 bits", 3, 2, 16, {1, 2, 3, 4, 5, 6}, {Ega, Ega + 16}});
  Cases.push_back({"two colours", 9, 5, 2, Noise(45, 2, 2), Spread(2)});
  // One colour more than 4 bits can number, the smallest count that needs 8.
  Cases.push_back({"17 colours: 8 bits", 31, 7, 17, Noise(31 * 7, 17, 3), Spread(17)});
  // The full range of a byte: no pixel value is out of range here, and the palette is as large as
  // PNG allows.
  Cases.push_back({"256 colours", 257, 3, 256, Noise(257 * 3, 256, 4), Spread(256)});
  Cases.push_back({"long runs and repeated rows", 700, 40, 16,
                   [] {
                     std::vector<uint8_t> P(700 * 40, 0);
                     for (int Y = 0; Y < 40; ++Y) {
                       // Stripes 97 pixels wide give colours 0 to 7, with the last starting at
                       // 679. The rows are all alike. Packed, one takes 351 bytes, more than the
                       // 258 a single match can cover.
                       for (int X = 0; X < 700; ++X) P[static_cast<std::size_t>(Y) * 700 + X] = (X / 97) % 16;
                     }
                     return P;
                   }(),
                   {Ega, Ega + 16}});
  return Cases;
}

struct Encoder {
  const char* Name;
  const CaptureCodecs* Codecs;
};
// Both go through the same function table, so each test that loops over them holds the two to the
// same results.
const Encoder Encoders[] = {{"ours", &OwnCodecs}, {"the libraries'", &LibraryCodecs}};

TEST(CapturePng, EveryEncoderGivesTheExactPicture) {
  for (const PictureCase& C : PictureCases()) {
    // Points into C, which the loop keeps alive for both encoders.
    const IndexedPicture P{C.Pixels.data(), C.Width, C.Height, C.Palette.data(), C.Colors};
    for (const Encoder& E : Encoders) {
      SCOPED_TRACE(std::string(C.Why) + ", " + E.Name);
      Bytes File;
      ASSERT_TRUE(E.Codecs->Png(P, File));
      int W = 0, H = 0, Depth = 0;
      bool Indexed = false;
      const std::vector<Rgb> Got = DecodePng(File, W, H, Depth, Indexed);
      EXPECT_EQ(W, C.Width);
      EXPECT_EQ(H, C.Height);
      EXPECT_TRUE(Indexed);
      // Two colours are expected at 4 bits as well: depths of 1 and 2 are not used, though PNG has
      // them.
      EXPECT_EQ(Depth, C.Colors <= 16 ? 4 : 8);
      EXPECT_TRUE(Same(Got, Expected(P)));
    }
  }
}

TEST(CapturePng, OursIsSmallForAFrameOfLines) {
  const PictureCase C = FirstFrame();
  Bytes File;
  ASSERT_TRUE(OwnCodecs.Png({C.Pixels.data(), C.Width, C.Height, C.Palette.data(), C.Colors}, File));
  // At 640x480 and 4 bits a row is 321 bytes with its filter byte, and 480 rows make 154,080.
  EXPECT_LT(File.size(), 20'000u);  // uncompressed it is 154 kB
}

// --- Animations --------------------------------------------------------------------------------

struct GifStep {
  // Both corners are inside: a full 640x480 frame is 0, 0, 639, 479.
  PixelRect Rect;
  int DelayCs;
};

TEST(CaptureGif, EveryEncoderGivesEachFrameLaidOverTheLast) {
  const int W = 640, H = 480;
  std::vector<std::vector<uint8_t>> Frames;
  Frames.push_back(std::vector<uint8_t>(W * H, 0));
  Frames.push_back(Noise(W * H, 256, 5));  // fills the code table many times over
  Frames.push_back(Frames[1]);
  // Rows 100 to 199 and columns 50 to 349, exactly the rectangle given for this frame in Steps.
  // Anything changed outside it would be missing from the file.
  for (int Y = 100; Y < 200; ++Y) std::memset(&Frames[2][static_cast<std::size_t>(Y) * W + 50], 7, 300);
  Frames.push_back(Frames[2]);
  // Only the bottom right pixel changes, for a rectangle of one pixel at the very edge.
  Frames[3][W * H - 1] = 15;
  // One step for each entry of Frames, in the same order. The last delay, 65535, is the largest
  // that GIF's 16-bit field can hold.
  const GifStep Steps[] = {{{0, 0, W - 1, H - 1}, 10}, {{0, 0, W - 1, H - 1}, 20}, {{50, 100, 349, 199}, 10},
                           {{W - 1, H - 1, W - 1, H - 1}, 65535}};
  for (const Encoder& E : Encoders) {
    SCOPED_TRACE(E.Name);
    Bytes File;
    GifStream* S = E.Codecs->GifBegin(W, H, Ega, 16, File);
    ASSERT_NE(S, nullptr);
    std::vector<std::vector<Rgb>> Wanted;
    for (std::size_t I = 0; I < Frames.size(); ++I) {
      const IndexedPicture P{Frames[I].data(), W, H, Ega, 16};
      // The whole picture is passed along with the rectangle. The false goes with frames that use
      // the colours given to GifBegin; the next test passes true for a frame in other colours.
      ASSERT_TRUE(E.Codecs->GifFrame(S, P, Steps[I].Rect, false, Steps[I].DelayCs, File));
      // The whole picture is expected, not the rectangle, so a decoded frame matches only if the
      // earlier ones were laid down correctly.
      Wanted.push_back(Expected(P));
    }
    ASSERT_TRUE(E.Codecs->GifEnd(S, true, File));
    int GotW = 0, GotH = 0;
    std::string Why;
    const std::vector<Shown> Got = DecodeGif(File, GotW, GotH, Why);
    // Must stop the test on a mismatch, since the loop below indexes Wanted and Steps by the
    // decoded count.
    ASSERT_EQ(Got.size(), Frames.size()) << Why;
    EXPECT_EQ(GotW, W);
    EXPECT_EQ(GotH, H);
    for (std::size_t I = 0; I < Got.size(); ++I) {
      EXPECT_TRUE(Same(Got[I].Pixels, Wanted[I])) << "frame " << I;
      EXPECT_EQ(Got[I].DelayCs, Steps[I].DelayCs) << "frame " << I;
    }
  }
}

TEST(CaptureGif, ColoursOfItsOwnAndTinyTables) {
  // Two colours need the smallest code size GIF allows; a frame in other colours
  // carries its own table.
  const std::vector<Rgb> Two = Spread(2), Three = Spread(3);
  // A uses the values 0 and 1, B also 2. GIF's tables hold a power of two of entries, so B's three
  // colours need a table of four.
  const std::vector<uint8_t> A = Noise(33 * 9, 2, 6), B = Noise(33 * 9, 3, 7);
  for (const Encoder& E : Encoders) {
    SCOPED_TRACE(E.Name);
    Bytes File;
    GifStream* S = E.Codecs->GifBegin(33, 9, Two.data(), 2, File);
    ASSERT_NE(S, nullptr);
    ASSERT_TRUE(E.Codecs->GifFrame(S, {A.data(), 33, 9, Two.data(), 2}, {0, 0, 32, 8}, false, 10, File));
    // This frame covers the whole picture, so nothing of the first may show through, and decoding
    // it with the first table would give wrong colours.
    ASSERT_TRUE(E.Codecs->GifFrame(S, {B.data(), 33, 9, Three.data(), 3}, {0, 0, 32, 8}, true, 10, File));
    ASSERT_TRUE(E.Codecs->GifEnd(S, true, File));
    int W = 0, H = 0;
    std::string Why;
    const std::vector<Shown> Got = DecodeGif(File, W, H, Why);
    ASSERT_EQ(Got.size(), 2u) << Why;
    EXPECT_TRUE(Same(Got[0].Pixels, Expected({A.data(), 33, 9, Two.data(), 2})));
    EXPECT_TRUE(Same(Got[1].Pixels, Expected({B.data(), 33, 9, Three.data(), 3})));
  }
}

// --- Names and folders ---------------------------------------------------------------------------

TEST(CaptureNames, TimeAndAttempt) {
  // Year, month, day, hour, minute, second. Each part after the year is padded to two digits, so
  // 3:04:05 becomes 030405.
  const CaptureTime When{2027, 1, 2, 3, 4, 5};
  EXPECT_EQ(CaptureName(When, 1, ".png"), "velmora-20270102-030405.png");
  // The first attempt has no suffix; from the second on, the number is appended.
  EXPECT_EQ(CaptureName(When, 2, ".png"), "velmora-20270102-030405-2.png");
  EXPECT_EQ(CaptureName({1999, 12, 31, 23, 59, 59}, 13, ".gif"), "velmora-19991231-235959-13.gif");
}

// A folder of the test's own, removed after it.
struct TempFolder {
  // Stays empty if the folder could not be made, so the tests that need it check this first.
  std::string Path;
  TempFolder() {
    // mkdtemp replaces the six X's in place, so they must come last and the string must be
    // writable.
    std::string Pattern = testing::TempDir() + "velmora_capture_XXXXXX";
    if (mkdtemp(Pattern.data())) Path = Pattern;
  }
  ~TempFolder() {
    // With an error code remove_all reports a failure here instead of throwing from a destructor.
    std::error_code Ignored;
    fs::remove_all(Path, Ignored);
  }
  // Sorted, because a directory is listed in no fixed order. Hidden files are listed too, so a
  // leftover temporary file would show up.
  std::vector<std::string> Names() const {
    std::vector<std::string> Out;
    for (const auto& Entry : fs::directory_iterator(Path)) Out.push_back(Entry.path().filename().string());
    std::sort(Out.begin(), Out.end());
    return Out;
  }
};

TEST(CaptureNames, PicturesFolder) {
  TempFolder Home;
  ASSERT_FALSE(Home.Path.empty());
  struct Case {
    const char* Why;
    std::string UserDirs;
    // Whether Pictures is made in the home folder before the call.
    bool PicturesExists;
    std::string Wanted;  // with H for the home folder
  };
  const Case Cases[] = {
      {"under home", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false, "H/Bilder"},
      {"absolute, after comments", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                   "  XDG_PICTURES_DIR=\"/srv/photos\"\n", false, "/srv/photos"},
      {"escaped quote", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", false, "H/My \"Pics\""},
      {"the last line counts", "XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"", false, "/b"},
      {"home itself", "XDG_PICTURES_DIR=\"$HOME\"\n", false, "H"},
      {"relative: ignored", "XDG_PICTURES_DIR=\"Pictures\"\n", true, "H/Pictures"},
      {"unquoted: ignored", "XDG_PICTURES_DIR=$HOME/x\n", false, ""},
      {"no setting, ~/Pictures", "", true, "H/Pictures"},
      {"no setting, no ~/Pictures: the current folder", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", false, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Why);
    // The cases share one home folder, so the Pictures of an earlier case must go before this one
    // decides whether to have it.
    fs::remove_all(Home.Path + "/Pictures");
    if (C.PicturesExists) fs::create_directory(Home.Path + "/Pictures");
    std::string Wanted = C.Wanted;
    // The home path differs from run to run, so the leading H stands for it: H/Bilder becomes that
    // path plus /Bilder, while /srv/photos stays as it is.
    if (!Wanted.empty() && Wanted[0] == 'H') Wanted = Home.Path + Wanted.substr(1);
    EXPECT_EQ(PicturesFolderFrom(C.UserDirs, Home.Path), Wanted);
  }
  // With no home folder $HOME can't be resolved, and the answer is empty rather than /x.
  EXPECT_EQ(PicturesFolderFrom("XDG_PICTURES_DIR=\"$HOME/x\"\n", ""), "") << "no home";
}

Bytes ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  // The empty braces are the end iterator. A file that can't be opened reads as no bytes, so a
  // wrong path shows up as a mismatch.
  const std::vector<uint8_t> Read{std::istreambuf_iterator<char>(In), {}};
  Bytes Out;
  Out.Append(Read.data(), Read.size());
  return Out;
}

// Makes a vector, which gtest can compare and print.
std::vector<uint8_t> Copy(const Bytes& B) { return std::vector<uint8_t>(B.begin(), B.end()); }

TEST(CaptureFiles, NamesAreNeverReusedAndNothingElseIsLeft) {
  TempFolder Folder;
  ASSERT_FALSE(Folder.Path.empty());
  const PictureCase C = FirstFrame();
  const IndexedPicture P{C.Pixels.data(), C.Width, C.Height, C.Palette.data(), C.Colors};
  const CaptureTime When{2027, 1, 2, 3, 4, 5};
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // first save. It holds the name that attempt 1 would take.
  std::ofstream(Folder.Path + "/velmora-20270102-030405.png") << "someone's";
  std::vector<std::string> Paths;
  // Both saves use the same time, so the second must also step past the first one's file and end
  // up with -3.
  for (int I = 0; I < 2; ++I) {
    CaptureText Path, Error;
    ASSERT_TRUE(SavePictureFile(OwnCodecs, P, Folder.Path.c_str(), When, Path, Error)) << Error;
    Paths.push_back(Path.c_str());
  }
  EXPECT_EQ(Paths[0], Folder.Path + "/velmora-20270102-030405-2.png");
  EXPECT_EQ(Paths[1], Folder.Path + "/velmora-20270102-030405-3.png");
  // The numbered names come first because '-' sorts before '.'.
  EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"velmora-20270102-030405-2.png", "velmora-20270102-030405-3.png",
                                                      "velmora-20270102-030405.png"}));
  // The file that was there first must keep its contents, not just its name.
  EXPECT_EQ(Copy(ReadAll(Folder.Path + "/velmora-20270102-030405.png")), (std::vector<uint8_t>{'s', 'o', 'm', 'e', 'o', 'n', 'e', '\'', 's'}));
  Bytes Wanted;
  ASSERT_TRUE(OwnCodecs.Png(P, Wanted));
  // Encoding the same picture again gives the same bytes, so the file on disk can be compared with
  // a fresh encoding.
  EXPECT_EQ(Copy(ReadAll(Paths[1])), Copy(Wanted));

  // A file being written has no name in the folder; dropped, it is gone.
  CaptureFile File;
  CaptureText Error;
  ASSERT_TRUE(OpenCaptureFile(File, Folder.Path.c_str(), Error)) << Error;
  ASSERT_TRUE(WriteCaptureFile(File, Wanted, Error)) << Error;
  EXPECT_EQ(Folder.Names().size(), 3u);
  DropCaptureFile(File);
  EXPECT_EQ(Folder.Names().size(), 3u);
}

TEST(CaptureFiles, AMissingFolderSaysWhy) {
  TempFolder Folder;
  const PictureCase C = FirstFrame();
  CaptureText Path, Error;
  EXPECT_FALSE(SavePictureFile(OwnCodecs, {C.Pixels.data(), C.Width, C.Height, C.Palette.data(), C.Colors},
                               (Folder.Path + "/gone").c_str(), {2027, 1, 2, 3, 4, 5}, Path, Error));
  // The system's own text for a path that does not exist, passed on unchanged.
  EXPECT_EQ(Error, "No such file or directory");
  // The failed save must not create the missing folder either.
  EXPECT_TRUE(Folder.Names().empty());
}

// --- The recorder ------------------------------------------------------------------------------------

// A 64x48 frame with a bar at X, shown at the given milliseconds.
struct Moment {
  // Multiplied by 1000 at the calls, as the recorder counts in microseconds.
  uint64_t AtMs;
  int BarX;  // -1: black
};

// X runs from 0 to 63, and a negative one leaves the frame black. The bar is one pixel wide, in
// rows 10 to 19 and colour 15, so two frames with different bars differ in only a few pixels.
std::vector<uint8_t> BarFrame(int X) {
  std::vector<uint8_t> P(64 * 48, 0);
  if (X >= 0) {
    for (int Y = 10; Y < 20; ++Y) P[static_cast<std::size_t>(Y) * 64 + X] = 15;
  }
  return P;
}

struct RecordCase {
  const char* Why;
  std::vector<Moment> Moments;
  // When the recording is stopped, which settles how long the last frame is shown.
  uint64_t StopMs;
  std::vector<std::pair<int, int>> Wanted;  // the bar, and the frame's delay in hundredths
};

TEST(CaptureRecording, FramesOnTheirTicksWithTheirTimes) {
  // A tick is 100 ms, a delay of 10. Frames are placed on ticks, not timed by their arrival: one
  // at 160 ms still counts for tick 1, one at 180 ms for tick 2. Frames at 100 and 120 ms take
  // ticks 1 and 2, which pushes the one at 200 ms to tick 3 and ends the file at 400 ms, though it
  // was stopped at 300.
  const RecordCase Cases[] = {
      {"a frame every tick", {{0, 1}, {100, 2}, {200, 3}}, 300, {{1, 10}, {2, 10}, {3, 10}}},
      {"late and early by a few ms", {{0, 1}, {104, 2}, {197, 3}, {302, 4}}, 401, {{1, 10}, {2, 10}, {3, 10}, {4, 10}}},
      {"frames that stay the same are one, shown longer", {{0, 1}, {100, 1}, {200, 1}, {300, 2}}, 400, {{1, 30}, {2, 10}}},
      {"one soon after another still counts", {{0, 1}, {100, 2}, {120, 3}, {200, 4}}, 300, {{1, 10}, {2, 10}, {3, 10}, {4, 10}}},
      {"one late by 60 ms shifts nothing", {{0, 1}, {160, 2}, {200, 3}, {300, 4}}, 400, {{1, 10}, {2, 10}, {3, 10}, {4, 10}}},
      {"late by most of a tick: two", {{0, 1}, {180, 2}, {280, 3}}, 380, {{1, 20}, {2, 10}, {3, 10}}},
      {"a pause without frames", {{0, 1}, {100, 2}, {1100, 3}}, 1200, {{1, 10}, {2, 100}, {3, 10}}},
      {"stopped at once: one tick", {{0, -1}}, 0, {{-1, 10}}},
      {"stopped late: the last frame until then", {{0, 1}, {100, 2}}, 700, {{1, 10}, {2, 60}}},
  };
  for (const Encoder& E : Encoders) {
    for (const RecordCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Why) + ", " + E.Name);
      TempFolder Folder;
      Recording Rec;
      CaptureText Path, Error;
      std::vector<uint8_t> Frame = BarFrame(C.Moments[0].BarX);
      // Starting takes the first frame with it, so the loop below begins at the second moment.
      ASSERT_TRUE(StartRecording(Rec, *E.Codecs, Folder.Path.c_str(), {2027, 1, 2, 3, 4, 5}, {Frame.data(), 64, 48, Ega, 16},
                                 C.Moments[0].AtMs * 1000, RecordLimits{}, Error))
          << Error;
      for (std::size_t I = 1; I < C.Moments.size(); ++I) {
        // The previous frame's pixels are gone after this, so the recorder must have kept for
        // itself whatever it still needs of them.
        Frame = BarFrame(C.Moments[I].BarX);
        ASSERT_EQ(RecordFrame(Rec, {Frame.data(), 64, 48, Ega, 16}, C.Moments[I].AtMs * 1000, Path, Error),
                  RecordState::Recording);
      }
      EXPECT_TRUE(Folder.Names().empty()) << "a recording has no name until it ends";
      ASSERT_TRUE(StopRecording(Rec, C.StopMs * 1000, Path, Error)) << Error;
      EXPECT_EQ(Path, Folder.Path + "/velmora-20270102-030405.gif");
      // Exactly one file: no temporary one may remain beside it.
      EXPECT_EQ(Folder.Names(), std::vector<std::string>{"velmora-20270102-030405.gif"});
      int W = 0, H = 0;
      std::string Why;
      const std::vector<Shown> Got = DecodeGif(ReadAll(Path.c_str()), W, H, Why);
      ASSERT_EQ(Got.size(), C.Wanted.size()) << Why;
      for (std::size_t I = 0; I < Got.size(); ++I) {
        const std::vector<uint8_t> Bar = BarFrame(C.Wanted[I].first);
        EXPECT_TRUE(Same(Got[I].Pixels, Expected({Bar.data(), 64, 48, Ega, 16}))) << "frame " << I;
        EXPECT_EQ(Got[I].DelayCs, C.Wanted[I].second) << "frame " << I;
      }
    }
  }
}

TEST(CaptureRecording, StopsByItselfAtEachLimitKeepingWhatFits) {
  struct Case {
    const char* Why;
    RecordLimits Limits;
  };
  // Each case sets one limit low and the other out of reach: two seconds against 50 MB, then
  // 12,000 bytes against ten minutes.
  const Case Cases[] = {{"time", {2'000'000, 50'000'000}}, {"size", {600'000'000, 12'000}}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Why);
    TempFolder Folder;
    Recording Rec;
    CaptureText Path, Error;
    // Noise hardly compresses: 3072 pixels of 4 bits are 1536 bytes a frame, so the size limit is
    // reached after a few frames.
    std::vector<uint8_t> Frame = Noise(64 * 48, 16, 9);
    ASSERT_TRUE(
        StartRecording(Rec, OwnCodecs, Folder.Path.c_str(), {2027, 1, 2, 3, 4, 5}, {Frame.data(), 64, 48, Ega, 16}, 0, C.Limits, Error));
    RecordState State = RecordState::Recording;
    uint64_t Ms = 0;
    // The bound on Ms ends the loop if no limit ever takes effect, and the check after it then
    // fails.
    while (State == RecordState::Recording && Ms < 100'000) {
      Ms += 100;
      // A new seed for each tick, since a frame equal to the last would only lengthen it and the
      // file would not grow.
      Frame = Noise(64 * 48, 16, static_cast<unsigned>(Ms));
      State = RecordFrame(Rec, {Frame.data(), 64, 48, Ega, 16}, Ms * 1000, Path, Error);
    }
    ASSERT_EQ(State, RecordState::Limit) << Error;
    // The recorder has ended by itself: StopRecording is not called here, and Path comes from
    // RecordFrame.
    EXPECT_FALSE(Rec.Active);
    const Bytes File = ReadAll(Path.c_str());
    EXPECT_LE(File.size(), C.Limits.MaxBytes);
    // Picks out the size case. The lower bound catches a recording that gives up long before its
    // limit.
    if (C.Limits.MaxBytes == 12'000) {
      EXPECT_GT(File.size(), C.Limits.MaxBytes - 3'000) << "about one frame short of the limit";
    }
    int W = 0, H = 0;
    std::string Why;
    const std::vector<Shown> Got = DecodeGif(File, W, H, Why);
    ASSERT_FALSE(Got.empty()) << Why;
    int Total = 0;
    for (const Shown& S : Got) Total += S.DelayCs;
    if (C.Limits.MaxUs == 2'000'000) {
      // Two seconds are 200 hundredths, so the delays must add up to the limit exactly.
      EXPECT_EQ(Total, 200);
    }
    EXPECT_EQ(Folder.Names().size(), 1u);
  }
}

TEST(CaptureRecording, AbandonedLeavesNothing) {
  TempFolder Folder;
  Recording Rec;
  CaptureText Error;
  std::vector<uint8_t> Frame = BarFrame(3);
  ASSERT_TRUE(StartRecording(Rec, LibraryCodecs, Folder.Path.c_str(), {2027, 1, 2, 3, 4, 5}, {Frame.data(), 64, 48, Ega, 16}, 0,
                             RecordLimits{}, Error));
  // Unlike StopRecording this gives back no path, and no file may appear in the folder.
  AbandonRecording(Rec);
  EXPECT_TRUE(Folder.Names().empty());
}

TEST(CaptureKeys, F12AndShiftF12OnlyBare) {
  EXPECT_EQ(CaptureKeyOf(PhysicalKey::F12, 0), CaptureKey::Picture);
  // Num Lock is a state rather than a key held down, so it does not stop F12 from being bare.
  EXPECT_EQ(CaptureKeyOf(PhysicalKey::F12, ModNumLock), CaptureKey::Picture);
  EXPECT_EQ(CaptureKeyOf(PhysicalKey::F12, ModShift), CaptureKey::Recording);
  EXPECT_EQ(CaptureKeyOf(PhysicalKey::F12, ModCtrl), CaptureKey::None);
  // Shift alone would select recording, but any Ctrl or Alt beside it rules the key out.
  EXPECT_EQ(CaptureKeyOf(PhysicalKey::F12, ModAlt | ModShift), CaptureKey::None);
  EXPECT_EQ(CaptureKeyOf(PhysicalKey::F11, 0), CaptureKey::None);
}

TEST(CaptureKeys, TitleWhileRecordingAndAfterALimit) {
  TempFolder Folder;
  CaptureState State;
  OpenCaptures(State, OwnCodecs, "Velmora");
  std::vector<uint8_t> Frame = BarFrame(1);
  // RunCaptureKey is given no picture, so a frame has to be shown to State before the key can
  // start a recording.
  EXPECT_FALSE(CaptureShown(State, {Frame.data(), 64, 48, Ega, 16}, [] { return uint64_t{0}; }));
  EXPECT_EQ(CaptureTitle(State, 0), "Velmora");
  RunCaptureKey(State, CaptureKey::Recording, Folder.Path.c_str(), 0);
  EXPECT_EQ(CaptureTitle(State, 0), "Velmora — recording");
  // The same key pressed again, 300 ms later, ends the recording, and the title goes back to the
  // plain name.
  RunCaptureKey(State, CaptureKey::Recording, Folder.Path.c_str(), 300'000);
  EXPECT_EQ(CaptureTitle(State, 300'000), "Velmora");
  // Starting and stopping together leave one file.
  EXPECT_EQ(Folder.Names().size(), 1u);
  CloseCaptures(State, 400'000);
}

}  // namespace
