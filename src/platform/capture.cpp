// SPDX-License-Identifier: MIT
// Pictures and recordings of what a window shows: names, the pictures folder, the
// recorder's timing and limits, and what a host's capture keys do.
#include "platform/capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/capture_internal.h"

const CaptureCodecs OwnCodecs{
    .Png = OwnPng,
    .GifBegin = OwnGifBegin,
    .GifFrame = OwnGifFrame,
    .GifEnd = OwnGifEnd,
};

// The choice is made by the preprocessor because LibraryCodecs is declared only under the same
// macro; a run-time test would not build without it.
const CaptureCodecs& BuildCodecs() {
#if VELMORA_CAPTURE_LIBRARIES
  return LibraryCodecs;
#else
  return OwnCodecs;
#endif
}

// --- Bytes ----------------------------------------------------------------------------

Bytes::Bytes(Bytes&& Other) noexcept
    : Failed(Other.Failed), Data(Other.Data), Size(Other.Size), Capacity(Other.Capacity) {
  // The block now has one owner. The source is left empty and usable, and its destructor frees a
  // null pointer, which does nothing.
  Other.Data = nullptr;
  Other.Size = Other.Capacity = 0;
  Other.Failed = false;
}

Bytes& Bytes::operator=(Bytes&& Other) noexcept {
  // Without this test, a self-assignment would free the block and then keep a pointer to it.
  if (this != &Other) {
    std::free(Data);
    Failed = Other.Failed;
    Data = Other.Data;
    Size = Other.Size;
    Capacity = Other.Capacity;
    Other.Data = nullptr;
    Other.Size = Other.Capacity = 0;
    Other.Failed = false;
  }
  return *this;
}

Bytes::~Bytes() { std::free(Data); }

// Once an append has failed, later ones are refused until Clear or Zeroed, so output with a gap in
// it can't pass for whole.
bool Bytes::Append(const void* From, std::size_t Count) {
  if (Failed) return false;
  // Size never exceeds Capacity, so this subtraction can't wrap as Size + Count could.
  if (Count > Capacity - Size) {
    // Keeping the total within half of SIZE_MAX means the doubling below can't overflow.
    if (Count > SIZE_MAX / 2 - Size) {
      Failed = true;
      return false;
    }
    // Doubles from at least 256: with 200 bytes held in 256 and 400 more to add, 600 are needed,
    // so it goes 256, 512, 1024.
    std::size_t Grown = Capacity < 256 ? 256 : Capacity;
    while (Grown < Size + Count) Grown *= 2;
    // Not realloc: the page's allocator would carry it for this alone.
    auto* Moved = static_cast<uint8_t*>(std::malloc(Grown));
    if (!Moved) {
      Failed = true;
      return false;
    }
    if (Size > 0) std::memcpy(Moved, Data, Size);
    // The old block goes only after the copy, so a failed allocation above loses nothing. From
    // must not point into that block, since it is read after this line.
    std::free(Data);
    Data = Moved;
    Capacity = Grown;
  }
  if (Count > 0) std::memcpy(Data + Size, From, Count);
  Size += Count;
  return true;
}

// The old contents are gone even when the allocation fails, and an earlier failure is forgotten.
// Capacity is exactly Count, so the next append has to grow.
bool Bytes::Zeroed(std::size_t Count) {
  Clear();
  if (Count == 0) return true;
  Data = static_cast<uint8_t*>(std::calloc(Count, 1));
  if (!Data) {
    Failed = true;
    return false;
  }
  Size = Capacity = Count;
  return true;
}

void Bytes::Clear() {
  std::free(Data);
  Data = nullptr;
  Size = Capacity = 0;
  Failed = false;
}

// --- Text -----------------------------------------------------------------------------

CaptureText& CaptureText::Add(const char* Text) {
  while (*Text && Length < Capacity - 1) Chars[Length++] = *Text++;
  // The loop stops one short of Capacity, so there is room for the terminator even when the text
  // is cut.
  Chars[Length] = '\0';
  return *this;
}

// --- Names ----------------------------------------------------------------------------

namespace {

// Digits of V, at least Width of them, at Out; past them. No printf, which the page
// would carry for this alone.
char* PutNumber(char* Out, int V, int Width) {
  // Holds the ten digits of the largest int; Width must not exceed the size of this array.
  char Digits[12];
  int Count = 0;
  unsigned U = V < 0 ? 0u : static_cast<unsigned>(V);
  // Digits come out lowest first and are then copied in reverse: 7 at Width 2 is stored as "70"
  // and written as "07". A negative value counts as 0.
  do {
    Digits[Count++] = static_cast<char>('0' + U % 10);
    U /= 10;
  } while (U > 0 || Count < Width);
  while (Count > 0) *Out++ = Digits[--Count];
  return Out;
}

}  // namespace

CaptureText CaptureName(const CaptureTime& When, int Attempt, const char* Extension) {
  char Name[80] = "velmora-";
  // 8 is the length of the prefix above, so the two must change together.
  char* At = Name + 8;
  At = PutNumber(At, When.Year, 4);
  At = PutNumber(At, When.Month, 2);
  At = PutNumber(At, When.Day, 2);
  *At++ = '-';
  At = PutNumber(At, When.Hour, 2);
  At = PutNumber(At, When.Minute, 2);
  At = PutNumber(At, When.Second, 2);
  // The first attempt has no number; the second gets "-2".
  if (Attempt > 1) {
    *At++ = '-';
    At = PutNumber(At, Attempt, 1);
  }
  *At = '\0';
  CaptureText Out = Name;
  Out += Extension;
  return Out;
}

namespace {

// stat follows symbolic links, so a link to a folder counts as one. Any failure of stat counts as
// no folder.
bool IsFolder(const std::string& Path) {
  struct stat Info {};
  return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// The value of a shell assignment as user-dirs.dirs writes it: "…" with \-escapes.
bool Unquote(const std::string& Text, std::string& Out) {
  if (Text.size() < 2 || Text.front() != '"') return false;
  Out.clear();
  for (std::size_t I = 1; I < Text.size(); ++I) {
    if (Text[I] == '"') return true;
    // The backslash is dropped and the next character taken as it is, so an escaped quote does not
    // end the value. Text after the closing quote is ignored, and a missing one makes the whole
    // value invalid.
    if (Text[I] == '\\' && I + 1 < Text.size()) ++I;
    Out += Text[I];
  }
  return false;
}

}  // namespace

// Goes through the text line by line and keeps the last usable setting; a line that can't be used
// leaves an earlier find in place.
std::string PicturesFolderFrom(const std::string& UserDirs, const std::string& Home) {
  std::string Found;
  std::size_t Start = 0;
  while (Start < UserDirs.size()) {
    std::size_t End = UserDirs.find('\n', Start);
    if (End == std::string::npos) End = UserDirs.size();
    std::string Line = UserDirs.substr(Start, End - Start);
    Start = End + 1;
    const std::size_t First = Line.find_first_not_of(" \t");
    if (First == std::string::npos) continue;
    Line.erase(0, First);
    constexpr char Key[] = "XDG_PICTURES_DIR=";
    std::string Value;
    // The length without the terminator is compared, so the key must match through its equals
    // sign, with no space before it.
    if (Line.compare(0, sizeof Key - 1, Key) != 0 || !Unquote(Line.substr(sizeof Key - 1), Value)) continue;
    if (Value == "$HOME") {
      Value = Home;
    } else if (Value.compare(0, 6, "$HOME/") == 0) {
      if (Home.empty()) continue;
      // Skipping 5 characters drops "$HOME" but keeps the slash: "$HOME/Shots" with Home
      // "/home/me" gives "/home/me/Shots".
      Value = Home + Value.substr(5);
    } else if (Value.empty() || Value[0] != '/') {
      continue;  // only absolute paths and $HOME are allowed there
    }
    Found = Value;  // the last one counts, as when the shell reads the file
  }
  // A configured folder is returned without checking that it exists; only the fallback below is
  // checked.
  if (!Found.empty()) return Found;
  if (!Home.empty() && IsFolder(Home + "/Pictures")) return Home + "/Pictures";
  return "";
}

std::string XdgPicturesFolder() {
  const char* Home = std::getenv("HOME");
  const char* Config = std::getenv("XDG_CONFIG_HOME");
  std::string Path;
  // A relative XDG_CONFIG_HOME is passed over, and the path under HOME is used instead.
  if (Config && Config[0] == '/') {
    Path = std::string(Config) + "/user-dirs.dirs";
  } else if (Home && Home[0]) {
    Path = std::string(Home) + "/.config/user-dirs.dirs";
  }
  std::string Text;
  // A file that can't be opened leaves Text empty, which leads PicturesFolderFrom to its
  // fallbacks.
  if (std::FILE* File = Path.empty() ? nullptr : std::fopen(Path.c_str(), "rb")) {
    char Buffer[4096];
    std::size_t Read;
    // A settings file, not a disk: a bounded read.
    while (Text.size() < (1u << 16) && (Read = std::fread(Buffer, 1, sizeof Buffer, File)) > 0) Text.append(Buffer, Read);
    std::fclose(File);
  }
  return PicturesFolderFrom(Text, Home ? Home : "");
}

// --- Pictures -------------------------------------------------------------------------

bool SavePictureFile(const CaptureCodecs& Codecs, const IndexedPicture& Picture, const char* Folder,
                     const CaptureTime& When, CaptureText& Path, CaptureText& Error) {
  // The picture is encoded in memory before a file is opened, so running out of memory here leaves
  // nothing to remove.
  Bytes Encoded;
  if (!Codecs.Png(Picture, Encoded) || Encoded.Failed) {
    Error = "not enough memory";
    return false;
  }
  CaptureFile File;
  if (!OpenCaptureFile(File, Folder, Error)) return false;
  if (!WriteCaptureFile(File, Encoded, Error)) {
    DropCaptureFile(File);
    return false;
  }
  // No drop is needed after a failure here: KeepCaptureFile does that itself, unlike
  // WriteCaptureFile.
  return KeepCaptureFile(File, When, ".png", Path, Error);
}

// --- Recording ------------------------------------------------------------------------

namespace {

// The result points into Rec, so it is good only until the pending frame is replaced or cleared.
IndexedPicture PendingPicture(const Recording& Rec) {
  return {Rec.Pending.data(), Rec.Width, Rec.Height, Rec.PendingPalette, Rec.PendingColors};
}

bool SameColours(const Rgb* A, int ACount, const Rgb* B, int BCount) {
  // The counts are compared first, so memcmp stays within the colours that both palettes have.
  return ACount == BCount && std::memcmp(A, B, sizeof(Rgb) * static_cast<std::size_t>(ACount)) == 0;
}

// Where Pending differs from Written; the whole frame before the first.
PixelRect ChangedRect(const Recording& Rec) {
  if (Rec.Written.empty()) return {0, 0, Rec.Width - 1, Rec.Height - 1};
  // Starts inside out, so the first changed row sets every side through min and max.
  PixelRect R{Rec.Width, Rec.Height, -1, -1};
  for (int Y = 0; Y < Rec.Height; ++Y) {
    const std::size_t Row = static_cast<std::size_t>(Y) * Rec.Width;
    const uint8_t* A = Rec.Written.data() + Row;
    const uint8_t* B = Rec.Pending.data() + Row;
    // Besides saving time, this guarantees a difference in the row, without which the two scans
    // below would run past its ends.
    if (std::memcmp(A, B, static_cast<std::size_t>(Rec.Width)) == 0) continue;
    int X1 = 0, X2 = Rec.Width - 1;
    while (A[X1] == B[X1]) ++X1;
    while (A[X2] == B[X2]) --X2;
    // Differences at columns 3 to 5 of row 2 and 1 to 4 of row 4 give {1, 2, 5, 4}. Rows are
    // visited downwards, so the current Y is the bottom so far.
    R = {std::min(R.X1, X1), std::min(R.Y1, Y), std::max(R.X2, X2), Y};
  }
  // Nothing changed but the time on screen: one pixel carries it.
  return R.Empty() ? PixelRect{0, 0, 0, 0} : R;
}

bool WriteBytes(Recording& Rec, const Bytes& Data, CaptureText& Error) { return WriteCaptureFile(Rec.File, Data, Error); }

// Writes the pending frame, shown for Ticks. False when it would pass the size limit
// (nothing written) or a write failed (Error set).
enum class Commit { Done, Full, Failed };
// Written is updated only after the bytes are in the file, so it stays what the animation shows
// and the next ChangedRect compares with the right frame. The size test counts one extra byte, for
// the trailer that Finish adds.
Commit CommitPending(Recording& Rec, uint64_t Ticks, CaptureText& Error) {
  const bool Local = !SameColours(Rec.PendingPalette, Rec.PendingColors, Rec.Palette, Rec.Colors);
  // New colours change every pixel's look: the whole frame.
  const PixelRect R = Local ? PixelRect{0, 0, Rec.Width - 1, Rec.Height - 1} : ChangedRect(Rec);
  // GIF delays are 16-bit counts of hundredths of a second. A tick is 10 of them, so 3 ticks give
  // 30.
  const int Delay = static_cast<int>(std::min<uint64_t>(Ticks * (RecordTickUs / 10'000), 65535));
  Bytes Encoded;
  if (!Rec.Codecs->GifFrame(Rec.Stream, PendingPicture(Rec), R, Local, Delay, Encoded) || Encoded.Failed) {
    Error = "not enough memory";
    return Commit::Failed;
  }
  // The first frame always goes in: an animation needs one.
  if (!Rec.Written.empty() && Rec.File.Written + Encoded.size() + 1 > Rec.Limits.MaxBytes) return Commit::Full;
  if (!WriteBytes(Rec, Encoded, Error)) return Commit::Failed;
  if (Rec.Written.empty()) {
    if (!Rec.Written.Append(Rec.Pending.data(), Rec.Pending.size())) {
      Error = "not enough memory";
      return Commit::Failed;
    }
  } else {
    // Copying the rectangle is enough: outside it the two frames are already equal.
    for (int Y = R.Y1; Y <= R.Y2; ++Y) {
      const std::size_t At = static_cast<std::size_t>(Y) * Rec.Width + R.X1;
      std::memcpy(Rec.Written.data() + At, Rec.Pending.data() + At, static_cast<std::size_t>(R.X2 - R.X1 + 1));
    }
  }
  return Commit::Done;
}

// A frame's time on screen in ticks: at least one, and more only once it was late by
// most of another, so the jitter of a loaded machine never shifts the frames.
uint64_t TicksBetween(uint64_t FromUs, uint64_t ToUs) {
  // Adds three tenths of a tick before dividing: 169,999 microseconds still give 1 tick, 170,000
  // give 2. A clock that stands still or goes back gives 0, raised to 1 below.
  const uint64_t Ticks = ToUs <= FromUs ? 0 : (ToUs - FromUs + RecordTickUs * 3 / 10) / RecordTickUs;
  return Ticks < 1 ? 1 : Ticks;
}

// Ends the animation and keeps the file.
bool Finish(Recording& Rec, CaptureText& Path, CaptureText& Error) {
  Bytes Trailer;
  GifStream* Stream = Rec.Stream;
  // GifEnd frees the stream whether it succeeds or not, so the pointer is cleared first; otherwise
  // a later AbandonRecording would end it a second time.
  Rec.Stream = nullptr;
  Rec.Active = false;
  const bool Ended = Rec.Codecs->GifEnd(Stream, true, Trailer) && !Trailer.Failed;
  if (!Ended) Error = "not enough memory";
  if (!Ended || !WriteBytes(Rec, Trailer, Error)) {
    DropCaptureFile(Rec.File);
    return false;
  }
  return KeepCaptureFile(Rec.File, Rec.Started, ".gif", Path, Error);
}

// The picture must have the size the recording started with, since Pending.size() bytes are read
// from it, and no more than 256 colours.
void TakePending(Recording& Rec, const IndexedPicture& Picture, uint64_t NowUs) {
  std::memcpy(Rec.Pending.data(), Picture.Pixels, Rec.Pending.size());
  std::memcpy(Rec.PendingPalette, Picture.Palette, sizeof(Rgb) * static_cast<std::size_t>(Picture.Colors));
  Rec.PendingColors = Picture.Colors;
  Rec.PendingUs = NowUs;
}

}  // namespace

bool StartRecording(Recording& Rec, const CaptureCodecs& Codecs, const char* Folder, const CaptureTime& When,
                    const IndexedPicture& Picture, uint64_t NowUs, const RecordLimits& Limits, CaptureText& Error) {
  // Ends any earlier recording first, so its stream and temporary file are not lost when the
  // fields are overwritten.
  AbandonRecording(Rec);
  Rec.Codecs = &Codecs;
  Rec.Folder = Folder;
  Rec.Started = When;
  Rec.Limits = Limits;
  Rec.StartUs = NowUs;
  Rec.Width = Picture.Width;
  Rec.Height = Picture.Height;
  std::memcpy(Rec.Palette, Picture.Palette, sizeof(Rgb) * static_cast<std::size_t>(Picture.Colors));
  Rec.Colors = Picture.Colors;
  Rec.Written.Clear();
  // The only allocation for the pending frame; TakePending reuses it and so can't fail.
  if (!Rec.Pending.Zeroed(static_cast<std::size_t>(Picture.Width) * Picture.Height)) {
    Error = "not enough memory";
    return false;
  }
  if (!OpenCaptureFile(Rec.File, Folder, Error)) return false;
  Bytes Head;
  Rec.Stream = Codecs.GifBegin(Picture.Width, Picture.Height, Picture.Palette, Picture.Colors, Head);
  // The encoder may return a stream although its header found no memory. The stream is then freed
  // here, and the null pointer leads to the common failure path.
  if (Rec.Stream && Head.Failed) {
    Codecs.GifEnd(Rec.Stream, false, Head);
    Rec.Stream = nullptr;
  }
  if (!Rec.Stream) Error = "not enough memory";
  if (!Rec.Stream || !WriteBytes(Rec, Head, Error)) {
    AbandonRecording(Rec);
    return false;
  }
  // The first frame is only held, not written: how long it is shown is known once a different
  // frame arrives or the recording ends.
  TakePending(Rec, Picture, NowUs);
  Rec.Active = true;
  return true;
}

RecordState RecordFrame(Recording& Rec, const IndexedPicture& Picture, uint64_t NowUs, CaptureText& Path,
                        CaptureText& Error) {
  if (!Rec.Active) return RecordState::Failed;
  const bool Same = SameColours(Picture.Palette, Picture.Colors, Rec.PendingPalette, Rec.PendingColors) &&
                    std::memcmp(Picture.Pixels, Rec.Pending.data(), Rec.Pending.size()) == 0;
  // Tested even when the picture is unchanged, so a still picture can't record past the limit.
  const bool PastTime = NowUs - Rec.StartUs >= Rec.Limits.MaxUs;
  if (Same && !PastTime) return RecordState::Recording;  // the pending frame just stays longer
  if (PastTime) {
    // The time is up: what was shown until now ends the recording.
    const uint64_t Ticks = TicksBetween(Rec.PendingUs, NowUs);
    // A Full result is accepted here: the recording is ending anyway, and is kept without this
    // last frame.
    const Commit Done = CommitPending(Rec, Ticks, Error);
    if (Done == Commit::Failed) {
      AbandonRecording(Rec);
      return RecordState::Failed;
    }
    return Finish(Rec, Path, Error) ? RecordState::Limit : RecordState::Failed;
  }
  // The new frame's arrival fixes how long the pending one was shown, so the pending one is
  // written now and the new one takes its place below.
  switch (CommitPending(Rec, TicksBetween(Rec.PendingUs, NowUs), Error)) {
    case Commit::Done: break;
    // Nothing of the refused frame reached the file, so it can still be ended properly. Neither
    // that frame nor the new one is in it.
    case Commit::Full: return Finish(Rec, Path, Error) ? RecordState::Limit : RecordState::Failed;
    case Commit::Failed: AbandonRecording(Rec); return RecordState::Failed;
  }
  TakePending(Rec, Picture, NowUs);
  return RecordState::Recording;
}

bool StopRecording(Recording& Rec, uint64_t NowUs, CaptureText& Path, CaptureText& Error) {
  // Error is not set in this case, so callers that report it test Active first.
  if (!Rec.Active) return false;
  // Only Failed loses the recording. When the last frame would pass the size limit, it is left out
  // and the rest is kept.
  if (CommitPending(Rec, TicksBetween(Rec.PendingUs, NowUs), Error) == Commit::Failed) {
    AbandonRecording(Rec);
    return false;
  }
  return Finish(Rec, Path, Error);
}

// Also called on a state that never recorded and after Finish, so each step must do no harm when
// there is nothing to release. The stream is ended without its trailer.
void AbandonRecording(Recording& Rec) {
  if (Rec.Stream) {
    Bytes Ignored;
    Rec.Codecs->GifEnd(Rec.Stream, false, Ignored);
    Rec.Stream = nullptr;
  }
  DropCaptureFile(Rec.File);
  Rec.Active = false;
  Rec.Written.Clear();
  Rec.Pending.Clear();
}

// --- What a window host does ------------------------------------------------------------

CaptureKey CaptureKeyOf(PhysicalKey Key, uint8_t Modifiers) {
  // Ctrl or Alt turns the key into an ordinary one, whether Shift is held or not.
  if (Key != PhysicalKey::F12 || (Modifiers & (ModCtrl | ModAlt))) return CaptureKey::None;
  return (Modifiers & ModShift) ? CaptureKey::Recording : CaptureKey::Picture;
}

namespace {

constexpr uint64_t NoticeUs = 5'000'000;

// One line on standard error, in one write, from its pieces.
void Say(std::initializer_list<const char*> Pieces) {
  char Line[8192];  // a folder path at its longest, and the reason
  std::size_t Length = 0;
  const auto Add = [&](const char* Piece) {
    for (; *Piece && Length < sizeof Line - 1; ++Piece) Line[Length++] = *Piece;
  };
  Add("Velmora: ");
  for (const char* Piece : Pieces) Add(Piece);
  Line[Length++] = '\n';
  // The line has no terminator, so its length is passed. Add stops one byte early to leave room
  // for the newline, even when the text is cut.
  std::fwrite(Line, 1, Length, stderr);
  std::fflush(stderr);
}

// May return its argument, so the result must not outlive the string passed in.
const char* Where(const char* Folder) { return Folder[0] ? Folder : "the current folder"; }

void EndedByItself(CaptureState& State, RecordState How, const CaptureText& Path, const CaptureText& Error,
                   uint64_t NowUs) {
  // The notice is timed from the frame that ended the recording; CaptureTitle shows it until then,
  // and CaptureShown clears it afterwards.
  State.NoticeUntilUs = NowUs + NoticeUs;
  State.Ended = How;
  if (How == RecordState::Limit) {
    State.Notice = " — recording stopped at its limit";
    // These figures repeat the defaults of RecordLimits, which RunCaptureKey passes, so they must
    // change together.
    Say({"the recording reached its limit (10 minutes or 50 MB) and was saved as ", Path.c_str()});
  } else {
    State.Notice = " — recording failed";
    Say({"the recording in ", Where(State.Rec.Folder.c_str()), " stopped and was not saved: ", Error.c_str()});
  }
}

}  // namespace

void OpenCaptures(CaptureState& State, const CaptureCodecs& Codecs, const char* Title) {
  AbandonRecording(State.Rec);
  // Only the address is kept, so the codecs must outlive the state.
  State.Codecs = &Codecs;
  State.Title = Title;
  // Forgetting the last frame makes the capture keys do nothing until the new window has shown
  // one.
  State.Shown = {};
  State.Notice = "";
  State.NoticeUntilUs = 0;
}

bool CaptureShown(CaptureState& State, const IndexedPicture& Picture, uint64_t (*ClockUs)()) {
  // Copies pointers, not pixels, and does so for every frame, because RunCaptureKey later saves or
  // starts from whatever is stored here.
  State.Shown = Picture;
  if (!State.Rec.Active && State.NoticeUntilUs == 0) return false;
  const uint64_t NowUs = ClockUs();
  if (!State.Rec.Active) {
    // Still returns true this once, so the host redraws the title without the notice; the next
    // call takes the early return above.
    if (NowUs >= State.NoticeUntilUs) State.NoticeUntilUs = 0;  // the title goes back once
    return true;
  }
  CaptureText Path, Error;
  const RecordState How = RecordFrame(State.Rec, Picture, NowUs, Path, Error);
  if (How != RecordState::Recording) EndedByItself(State, How, Path, Error, NowUs);
  return true;
}

void RunCaptureKey(CaptureState& State, CaptureKey Key, const char* Folder, uint64_t NowUs) {
  if (!State.Codecs || !State.Shown.Pixels) return;  // nothing shown yet
  CaptureText Path, Error;
  // A key press ends any notice early, so an old message can't reappear after a new recording.
  State.NoticeUntilUs = 0;
  if (Key == CaptureKey::Picture) {
    if (!SavePictureFile(*State.Codecs, State.Shown, Folder, CaptureTimeNow(), Path, Error)) {
      Say({"could not save the picture in ", Where(Folder), ": ", Error.c_str()});
    }
  } else if (Key == CaptureKey::Recording) {
    if (State.Rec.Active) {
      if (!StopRecording(State.Rec, NowUs, Path, Error)) {
        // Names the folder the recording was started in, which need not be the one passed now.
        Say({"could not save the recording in ", Where(State.Rec.Folder.c_str()), ": ", Error.c_str()});
      }
    } else if (!StartRecording(State.Rec, *State.Codecs, Folder, CaptureTimeNow(), State.Shown, NowUs, RecordLimits{},
                               Error)) {
      Say({"could not record in ", Where(Folder), ": ", Error.c_str()});
    }
  }
}

void CloseCaptures(CaptureState& State, uint64_t NowUs) {
  CaptureText Path, Error;
  // Stopping must come before AbandonRecording, which would discard a recording still running. The
  // later call then frees the frame buffers that Finish leaves allocated.
  if (State.Rec.Active && !StopRecording(State.Rec, NowUs, Path, Error)) {
    Say({"could not save the recording in ", Where(State.Rec.Folder.c_str()), ": ", Error.c_str()});
  }
  AbandonRecording(State.Rec);
}

CaptureText CaptureTitle(const CaptureState& State, uint64_t NowUs) {
  CaptureText Title = State.Title;
  if (State.Rec.Active) {
    Title += " — recording";
  } else if (NowUs < State.NoticeUntilUs) {
    Title += State.Notice;
  }
  return Title;
}
