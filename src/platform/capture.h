// SPDX-License-Identifier: MIT
// Keeping what the window shows: a picture (PNG) of the frame shown and a recording
// (animated GIF) of the frames as they are shown, written once for every host. A host
// keeps a CaptureState, tells it each frame it shows, maps its keys with CaptureKeyOf
// and names its pictures folder; the encoders, the file names and the temporary files
// are here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

using Bytes = std::vector<uint8_t>;

// An indexed frame and its colours; a pixel value past Colors shows as colour 0.
struct IndexedPicture {
  const uint8_t* Pixels;  // Width x Height, row after row
  int Width, Height;
  const Rgb* Palette;
  int Colors;  // 1 to 256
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
std::string CaptureName(const CaptureTime& When, int Attempt, const char* Extension);

// The pictures folder of a Linux desktop: XDG_PICTURES_DIR in user-dirs.dirs (its
// text UserDirs, "$HOME/" expanded), else Home + "/Pictures" when that folder exists,
// else the current folder ("").
std::string PicturesFolderFrom(const std::string& UserDirs, const std::string& Home);
// The same read from this user's configuration.
std::string XdgPicturesFolder();

// A file written under a temporary name and given its own only when whole; nothing is
// left under any name if the program ends first.
struct CaptureFile {
#ifdef _WIN32
  void* Handle = nullptr;
#else
  int Fd = -1;
  int FolderFd = -1;
  std::string TempName;  // empty when the file has no name until it is kept
#endif
  std::string Folder;
  uint64_t Written = 0;
};
// Opens the temporary file in Folder ("" is the current folder). False with Error.
bool OpenCaptureFile(CaptureFile& File, const std::string& Folder, std::string& Error);
// Appends Data; false with Error when it could not all be written.
bool WriteCaptureFile(CaptureFile& File, const Bytes& Data, std::string& Error);
// Gives the file the first free name of When and Extension (never replacing a file)
// and closes it; Path is where it went. False with Error, the file then dropped.
bool KeepCaptureFile(CaptureFile& File, const CaptureTime& When, const char* Extension, std::string& Path,
                     std::string& Error);
// Closes and removes it.
void DropCaptureFile(CaptureFile& File);

// The whole picture into Folder; Path is its name, or Error says why not.
bool SavePictureFile(const CaptureCodecs& Codecs, const IndexedPicture& Picture, const std::string& Folder,
                     const CaptureTime& When, std::string& Path, std::string& Error);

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
  std::string Folder;  // where it goes, for messages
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
bool StartRecording(Recording& Rec, const CaptureCodecs& Codecs, const std::string& Folder, const CaptureTime& When,
                    const IndexedPicture& Picture, uint64_t NowUs, const RecordLimits& Limits, std::string& Error);
// A frame shown at NowUs. Past a limit the recording ends and is kept (Limit, Path
// set); a failed write drops it (Failed, Error set).
RecordState RecordFrame(Recording& Rec, const IndexedPicture& Picture, uint64_t NowUs, std::string& Path,
                        std::string& Error);
// Ends the recording, keeping it: the last frame shown until NowUs.
bool StopRecording(Recording& Rec, uint64_t NowUs, std::string& Path, std::string& Error);
// Ends it, keeping nothing.
void AbandonRecording(Recording& Rec);

// --- What a window host does --------------------------------------------------------------

enum class CaptureKey { None, Picture, Recording };
// F12 saves a picture, Shift+F12 starts and stops a recording: the host's own keys,
// never given to the program.
CaptureKey CaptureKeyOf(PhysicalKey Key, uint8_t Modifiers);

struct CaptureState {
  const CaptureCodecs* Codecs = nullptr;
  std::string Title;  // the window's own
  // The frame shown, as the host keeps it.
  IndexedPicture Shown{};
  Recording Rec;
  // The title tells of a recording that ended by itself, until then.
  std::string Notice;
  uint64_t NoticeUntilUs = 0;
};

// A window opened with Title.
void OpenCaptures(CaptureState& State, const CaptureCodecs& Codecs, const char* Title);
// The host showed Picture, from pixels of its own that stay until the next frame. The
// clock is read only while recording or telling of a recording's end, nothing is
// copied unless recording; true when the title may have changed.
bool CaptureShown(CaptureState& State, const IndexedPicture& Picture, uint64_t (*ClockUs)());
// The key's action. Failures and ends by themselves are written to standard error.
void RunCaptureKey(CaptureState& State, CaptureKey Key, const std::string& Folder, uint64_t NowUs);
// The program ends: a recording is kept.
void CloseCaptures(CaptureState& State, uint64_t NowUs);
// The window's title now: with " — recording" while recording, and for a while
// after a recording ended by itself, a notice of that.
std::string CaptureTitle(const CaptureState& State, uint64_t NowUs);
