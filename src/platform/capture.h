// SPDX-License-Identifier: MIT
// Keeping what the window shows: a picture (PNG) of the frame shown and a recording
// (animated GIF) of the frames as they are shown, written once for every host. A host
// keeps a CaptureState, tells it each frame it shows, maps its keys with CaptureKeyOf
// and names its pictures folder; the encoders, the file names and the temporary files
// are here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host.h"

// Bytes in a block of the C allocator's, grown as they are appended. An append that
// finds no memory changes nothing and marks them Failed, so a writer checks once at
// its end; no build depends on exceptions for it (the page has none).
struct Bytes {
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  Bytes(Bytes&& Other) noexcept;
  Bytes& operator=(Bytes&& Other) noexcept;
  ~Bytes();
  bool Append(const void* From, std::size_t Count);
  bool Append(uint8_t Byte) { return Append(&Byte, 1); }
  // Count zero bytes in place of what was there.
  bool Zeroed(std::size_t Count);
  // Empty again, the memory given back, no failure.
  void Clear();
  uint8_t* data() { return Data; }
  const uint8_t* data() const { return Data; }
  std::size_t size() const { return Size; }
  bool empty() const { return Size == 0; }
  const uint8_t* begin() const { return Data; }
  const uint8_t* end() const { return Data + Size; }
  uint8_t operator[](std::size_t At) const { return Data[At]; }
  bool Failed = false;

 private:
  uint8_t* Data = nullptr;
  std::size_t Size = 0, Capacity = 0;
};

// An indexed frame and its colours; a pixel value past Colors shows as colour 0.
struct IndexedPicture {
  const uint8_t* Pixels;  // Width x Height, row after row
  int Width, Height;
  const Rgb* Palette;
  int Colors;  // 1 to 256
};

// Text of a bounded length (a folder's path and a file's name, a reason), kept without
// the growing strings the page would carry for it; longer text is cut short.
struct CaptureText {
  static constexpr std::size_t Capacity = 4352;
  CaptureText() { Chars[0] = '\0'; }
  CaptureText(const char* Text) : CaptureText() { Add(Text); }
  CaptureText(const CaptureText& Other) : CaptureText() { Add(Other.c_str()); }
  CaptureText& operator=(const CaptureText& Other) {
    if (this != &Other) *this = Other.c_str();
    return *this;
  }
  CaptureText& operator=(const char* Text) {
    Length = 0;
    Chars[0] = '\0';
    return Add(Text);
  }
  CaptureText& operator+=(const char* Text) { return Add(Text); }
  CaptureText& Add(const char* Text);
  const char* c_str() const { return Chars; }
  std::size_t size() const { return Length; }
  bool empty() const { return Length == 0; }

 private:
  char Chars[Capacity];
  std::size_t Length = 0;
};

// --- Encoders ---------------------------------------------------------------------------

// An animation being encoded; each encoder keeps its own state behind it.
struct GifStream;

// One encoder of each kind. All output goes to the Bytes given, appended.
struct CaptureCodecs {
  // The picture as an indexed PNG: 4 bits a pixel up to 16 colours, else 8.
  bool (*Png)(const IndexedPicture& Picture, Bytes& Out);
  // Starts an animation that loops for ever, in the picture's colours (padded with black
  // to a power of two); null for want of memory.
  GifStream* (*GifBegin)(int Width, int Height, const Rgb* Palette, int Colors, Bytes& Out);
  // Adds Rect of the frame Picture over what the last frames left, shown for DelayCs
  // hundredths of a second. LocalColors: the picture's colours are not the animation's.
  bool (*GifFrame)(GifStream* Stream, const IndexedPicture& Picture, const PixelRect& Rect, bool LocalColors,
                   int DelayCs, Bytes& Out);
  // Ends the animation (its trailer only when Finish) and frees Stream.
  bool (*GifEnd)(GifStream* Stream, bool Finish, Bytes& Out);
};

// Ours, for the builds that have no library (Windows, the page).
extern const CaptureCodecs OwnCodecs;
// libpng and giflib, where the build has them.
#if VELMORA_CAPTURE_LIBRARIES
extern const CaptureCodecs LibraryCodecs;
#endif
// The build's choice: the libraries where it has them, else ours.
const CaptureCodecs& BuildCodecs();

// --- Names and files --------------------------------------------------------------------

// Local time of day, to name captures by.
struct CaptureTime {
  int Year, Month, Day, Hour, Minute, Second;
};
// The operating system's side (capture_file*.cpp).
CaptureTime CaptureTimeNow();

// "velmora-YYYYMMDD-HHMMSS" + Extension, with "-2", "-3" ... before the extension for
// Attempt 2, 3 ...
CaptureText CaptureName(const CaptureTime& When, int Attempt, const char* Extension);

// The pictures folder of a Linux desktop: XDG_PICTURES_DIR in user-dirs.dirs (its
// text UserDirs, "$HOME/" expanded), else Home + "/Pictures" when that folder exists,
// else the current folder ("").
std::string PicturesFolderFrom(const std::string& UserDirs, const std::string& Home);
// The same read from this user's configuration.
std::string XdgPicturesFolder();

// A file written under a temporary name and given its own only when whole; nothing is
// left under any name if the program ends first.
struct CaptureFile {
#if defined(_WIN32)
  void* Handle = nullptr;
#elif defined(__EMSCRIPTEN__)
  // A page has no folders: the file is kept in memory for the page to hand over.
  uint8_t* Data = nullptr;
  std::size_t Capacity = 0;
#else
  int Fd = -1;
  int FolderFd = -1;
  std::string TempName;  // empty when the file has no name until it is kept
#endif
  CaptureText Folder;
  uint64_t Written = 0;
};
// Opens the temporary file in Folder ("" is the current folder). False with Error.
bool OpenCaptureFile(CaptureFile& File, const char* Folder, CaptureText& Error);
// Appends Data; false with Error when it could not all be written.
bool WriteCaptureFile(CaptureFile& File, const Bytes& Data, CaptureText& Error);
// Gives the file the first free name of When and Extension (never replacing a file)
// and closes it; Path is where it went. False with Error, the file then dropped.
bool KeepCaptureFile(CaptureFile& File, const CaptureTime& When, const char* Extension, CaptureText& Path,
                     CaptureText& Error);
// Closes and removes it.
void DropCaptureFile(CaptureFile& File);

// The whole picture into Folder; Path is its name, or Error says why not.
bool SavePictureFile(const CaptureCodecs& Codecs, const IndexedPicture& Picture, const char* Folder,
                     const CaptureTime& When, CaptureText& Path, CaptureText& Error);

// --- Recording ----------------------------------------------------------------------------

// Frames are kept at this rate: the program's own, each shown frame one tick or more.
constexpr uint64_t RecordTickUs = 100'000;
struct RecordLimits {
  uint64_t MaxUs = 10ull * 60 * 1'000'000;  // 10 minutes
  uint64_t MaxBytes = 50ull * 1000 * 1000;  // 50 MB
};

struct Recording {
  const CaptureCodecs* Codecs = nullptr;
  GifStream* Stream = nullptr;
  CaptureFile File;
  CaptureText Folder;  // where it goes, for messages
  CaptureTime Started{};
  RecordLimits Limits;
  uint64_t StartUs = 0;
  int Width = 0, Height = 0;
  Rgb Palette[256] = {};  // the animation's
  int Colors = 0;
  Bytes Written;  // the frame the animation shows so far
  Bytes Pending;  // the last frame shown, not yet written: its time on screen is not known
  Rgb PendingPalette[256] = {};
  int PendingColors = 0;
  uint64_t PendingUs = 0;  // when it was shown
  bool Active = false;
};

enum class RecordState { Recording, Limit, Failed };

// Starts recording into Folder with Picture, the frame shown now, as its first frame.
bool StartRecording(Recording& Rec, const CaptureCodecs& Codecs, const char* Folder, const CaptureTime& When,
                    const IndexedPicture& Picture, uint64_t NowUs, const RecordLimits& Limits, CaptureText& Error);
// A frame shown at NowUs. Past a limit the recording ends and is kept (Limit, Path
// set); a failed write drops it (Failed, Error set).
RecordState RecordFrame(Recording& Rec, const IndexedPicture& Picture, uint64_t NowUs, CaptureText& Path,
                        CaptureText& Error);
// Ends the recording, keeping it: the last frame shown until NowUs.
bool StopRecording(Recording& Rec, uint64_t NowUs, CaptureText& Path, CaptureText& Error);
// Ends it, keeping nothing.
void AbandonRecording(Recording& Rec);

// --- What a window host does --------------------------------------------------------------

enum class CaptureKey { None, Picture, Recording };
// F12 saves a picture, Shift+F12 starts and stops a recording: the host's own keys,
// never given to the program.
CaptureKey CaptureKeyOf(PhysicalKey Key, uint8_t Modifiers);

struct CaptureState {
  const CaptureCodecs* Codecs = nullptr;
  CaptureText Title;  // the window's own
  // The frame shown, as the host keeps it.
  IndexedPicture Shown{};
  Recording Rec;
  // The title tells of a recording that ended by itself, until then.
  const char* Notice = "";
  RecordState Ended = RecordState::Recording;  // how the last one ended by itself
  uint64_t NoticeUntilUs = 0;
};

// A window opened with Title.
void OpenCaptures(CaptureState& State, const CaptureCodecs& Codecs, const char* Title);
// The host showed Picture, from pixels of its own that stay until the next frame. The
// clock is read only while recording or telling of a recording's end, nothing is
// copied unless recording; true when the title may have changed.
bool CaptureShown(CaptureState& State, const IndexedPicture& Picture, uint64_t (*ClockUs)());
// The key's action. Failures and ends by themselves are written to standard error.
void RunCaptureKey(CaptureState& State, CaptureKey Key, const char* Folder, uint64_t NowUs);
// The program ends: a recording is kept.
void CloseCaptures(CaptureState& State, uint64_t NowUs);
// The window's title now: with " — recording" while recording, and for a while
// after a recording ended by itself, a notice of that.
CaptureText CaptureTitle(const CaptureState& State, uint64_t NowUs);
