// SPDX-License-Identifier: MIT
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include "support/test_kit.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace {

namespace fs = std::filesystem;

// Names a status for failure messages. Each enumerator returns from its own case, so "?" is
// reached only by a value outside the enum.
const char* StatusName(FileStatus S) {
  switch (S) {
    case FileStatus::Ok: return "Ok";
    case FileStatus::NotFound: return "NotFound";
    case FileStatus::NotAFile: return "NotAFile";
    case FileStatus::Unreadable: return "Unreadable";
    case FileStatus::TooLarge: return "TooLarge";
    case FileStatus::NoMemory: return "NoMemory";
  }
  return "?";
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so it means
// something only when compared with another count from here. It is 0 when the folder cannot be
// opened.
int OpenDescriptors() {
  int Count = 0;
  if (DIR* Dir = opendir("/proc/self/fd")) {
    while (readdir(Dir)) ++Count;
    closedir(Dir);
  }
  return Count;
}

// A data drive of its own in a fresh folder; the drive and the current directory
// are put back afterwards, since other tests rely on both.
class DosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the files are made: fs::remove throws on a folder that still has entries.
    fs::remove(Drive.Graph());
    SavedCwd = fs::current_path();
    // The stored names mix lower, upper and capitalised letters, so the lookups below succeed only
    // by matching without regard to case.
    MakeFile("graph/egavga.bgi", "driver bytes");
    MakeFile("graph/Trip.Chr", "font");
    MakeFile("Top.TXT", "top");
  }

  void TearDown() override {
    // Turns allocation failures off again; TooLargeIsDecidedBeforeAllocating ends with them still
    // switched on.
    SetAllocFailAfter(-1);
    // TearDown runs before the members are destroyed, so the process has left the drive's folder
    // by the time Drive goes.
    fs::current_path(SavedCwd);
  }

  // Creates missing parent folders and replaces a file that exists. The temporary stream closes at
  // the end of its statement, so the content can be read back at once.
  void MakeFile(const std::string& Relative, const std::string& Content) {
    const fs::path P = fs::path(Root) / Relative;
    fs::create_directories(P.parent_path());
    std::ofstream(P, std::ios::binary) << Content;
  }

  // Checks the status and hands back the path only on success. A refused lookup may leave the part
  // matched so far in Host, so the caller gets an empty string instead.
  std::string Resolve(const char* Dos, FileStatus Want = FileStatus::Ok) {
    char Host[HostPathCapacity] = "";
    const FileStatus Got = ResolveDosPath(Dos, Host, sizeof Host);
    EXPECT_EQ(Got, Want) << Dos << ": " << StatusName(Got);
    return Got == FileStatus::Ok ? std::string(Host) : std::string();
  }

  // Outlives the block: the content is a copy, and DataNull keeps what the pointer was before it
  // was freed.
  struct ReadResult {
    FileStatus Status;
    std::string Content;
    bool DataNull;
    std::size_t Size;
  };

  ReadResult Read(const char* Dos, std::size_t MaxSize = 1024) {
    uint8_t* Data = reinterpret_cast<uint8_t*>(this);  // must be reset on every path
    // A nonzero start value, so a refusal that forgot to clear the size would show.
    std::size_t Size = 12345;
    const FileStatus S = ReadDosFile(Dos, MaxSize, Data, Size);
    ReadResult R{S, "", Data == nullptr, Size};
    if (S == FileStatus::Ok && Data) {
      // The caller owns the block after Ok, so it is copied first and then given back with
      // PlatformFree.
      R.Content.assign(reinterpret_cast<const char*>(Data), Size);
      PlatformFree(Data);
    }
    return R;
  }

  // Must stay above Root, whose initialiser reads it: members are initialised in order of
  // declaration.
  ScopedDataDrive Drive;
  std::string Root = Drive.Root().string();
  fs::path SavedCwd;
};

TEST_F(DosPath, DataDriveNamesMatchWithoutRegardToCase) {
  // Doubled separators, "." parts and a missing separator after the colon change nothing. The last
  // case is a folder: resolving does not look at what kind of entry it found.
  const struct {
    const char* Dos;
    const char* Host;  // under the drive's folder
  } Cases[] = {
      {"P:\\Graph\\EGAVGA.BGI", "/graph/egavga.bgi"},
      {"p:\\GRAPH\\egavga.bgi", "/graph/egavga.bgi"},
      {"P:/graph/EgaVga.Bgi", "/graph/egavga.bgi"},
      {"P:\\Graph\\\\EGAVGA.BGI", "/graph/egavga.bgi"},
      {"P:Graph\\EGAVGA.BGI", "/graph/egavga.bgi"},
      {"P:\\.\\Graph\\.\\TRIP.CHR", "/graph/Trip.Chr"},
      {"P:\\top.txt", "/Top.TXT"},
      {"P:\\GRAPH", "/graph"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Resolve(C.Dos), Root + C.Host) << C.Dos;
  const ReadResult R = Read("P:\\Graph\\EGAVGA.BGI");
  EXPECT_EQ(R.Status, FileStatus::Ok);
  EXPECT_EQ(R.Content, "driver bytes");
}

// Several names differing only in case: the exact one, else the first in byte order,
// whatever order the directory lists them in.
TEST_F(DosPath, AmongNamesDifferingInCaseTheChoiceIsFixed) {
  // The three names need a file system that tells case apart; elsewhere they would be one file.
  MakeFile("dup/egavga.bgi", "lower");
  MakeFile("dup/EgaVga.bgi", "mixed");
  MakeFile("dup/EGAVGA.BGI", "upper");
  EXPECT_EQ(Resolve("P:\\dup\\egavga.bgi"), Root + "/dup/egavga.bgi");
  EXPECT_EQ(Resolve("P:\\dup\\EgaVga.bgi"), Root + "/dup/EgaVga.bgi");
  EXPECT_EQ(Resolve("P:\\dup\\EGAVGA.BGI"), Root + "/dup/EGAVGA.BGI");
  // No exact match here. Capitals sort before small letters, so 'G' (0x47) in the second place
  // beats 'g' (0x67) and EGAVGA.BGI wins over both others.
  EXPECT_EQ(Resolve("P:\\DUP\\Egavga.Bgi"), Root + "/dup/EGAVGA.BGI");
  EXPECT_EQ(Read("P:\\dup\\eGAVGA.BGI").Content, "upper");
}

TEST_F(DosPath, NameWithoutDriveIsLookedUpInTheCurrentDirectory) {
  fs::current_path(fs::path(Root) / "graph");
  // A path without a drive is built up from ".", hence the "./" in front.
  EXPECT_EQ(Resolve("EGAVGA.BGI"), "./egavga.bgi");
  EXPECT_EQ(Read("EGAVGA.BGI").Content, "driver bytes");
  fs::current_path(Root);
  EXPECT_EQ(Resolve("Graph\\Trip.chr"), "./graph/Trip.Chr");
  // The data drive plays no part in it.
  SetDataDrive(nullptr);
  EXPECT_EQ(Read("graph\\egavga.BGI").Content, "driver bytes");
}

TEST_F(DosPath, PathsThatNameNothing) {
  fs::current_path(fs::path(Root) / "graph");
  // Longer than the 256-byte name buffer, so the name is refused before the folder is opened.
  const std::string Long(300, 'A');
  const std::string LongPath = "P:\\" + Long;
  // The entries with no name in them, such as "P:", "P:\" and ".", fail because at least one part
  // must have been matched.
  const char* Cases[] = {
      "C:\\Graph\\EGAVGA.BGI",  // a drive that does not exist
      "A:EGAVGA.BGI",
      "P:\\Graph\\..\\Graph\\EGAVGA.BGI",  // ".." never leaves, never even goes up
      "P:\\..\\x",
      "P:\\..",
      "..\\Top.TXT",  // out of the current directory: it exists, but is not named
      "P:\\Graph\\MISSING.BGI",
      "P:\\NoFolder\\EGAVGA.BGI",
      "P:\\Graph\\EGAVGA.BGI\\x",  // a file used as a folder
      "P:\\Graph\\X:EGAVGA.BGI",
      "P:",
      "P:\\",
      "",
      ".",
      LongPath.c_str(),
  };
  for (const char* Dos : Cases) {
    Resolve(Dos, FileStatus::NotFound);
    const ReadResult R = Read(Dos);
    EXPECT_EQ(R.Status, FileStatus::NotFound) << Dos << ": " << StatusName(R.Status);
    EXPECT_TRUE(R.DataNull) << Dos;
    EXPECT_EQ(R.Size, 0u) << Dos;
  }
}

TEST_F(DosPath, AbsentDataDriveNamesNothing) {
  // Null settles the question: the drive counts as looked up and absent, so the executable's
  // folder is not tried instead.
  SetDataDrive(nullptr);
  Resolve("P:\\Graph\\EGAVGA.BGI", FileStatus::NotFound);
  const ReadResult R = Read("P:\\Graph\\EGAVGA.BGI");
  EXPECT_EQ(R.Status, FileStatus::NotFound);
  EXPECT_TRUE(R.DataNull);
  // And it comes back.
  SetDataDrive(Root.c_str());
  EXPECT_EQ(Read("P:\\Graph\\EGAVGA.BGI").Content, "driver bytes");
}

TEST_F(DosPath, HostPathNeverOverrunsItsBuffer) {
  const std::string Want = Root + "/graph/egavga.bgi";
  // Only the last capacity fits the path and its NUL. With a path of 40 characters, 40 is NotFound
  // and 41 is Ok.
  for (std::size_t Capacity = 0; Capacity <= Want.size() + 1; ++Capacity) {
    // The 64 extra bytes lie past the capacity the function is told about, so a write beyond it
    // lands on a '~' and not outside the vector.
    std::vector<char> Buffer(Capacity + 64, '~');
    const FileStatus Got = ResolveDosPath("P:\\GRAPH\\EGAVGA.BGI", Buffer.data(), Capacity);
    EXPECT_EQ(Got, Capacity > Want.size() ? FileStatus::Ok : FileStatus::NotFound) << Capacity;
    if (Got == FileStatus::Ok) {
      EXPECT_EQ(std::string(Buffer.data()), Want);
    }
    // Checked after refusals too, since a path may be partly built before a part fails to fit.
    for (std::size_t I = Capacity; I < Buffer.size(); ++I) {
      ASSERT_EQ(Buffer[I], '~') << "capacity " << Capacity << ", byte " << I << " written";
    }
  }
}

TEST_F(DosPath, ReadsWholeFilesUpToTheLimit) {
  MakeFile("empty.bin", "");
  MakeFile("ten.bin", "0123456789");
  // An empty file is a success. It also needs PlatformAlloc(0) to return a block, because a null
  // one is reported as NoMemory.
  const ReadResult Empty = Read("P:\\EMPTY.BIN");
  EXPECT_EQ(Empty.Status, FileStatus::Ok);
  EXPECT_EQ(Empty.Size, 0u);
  // The limit is inclusive: ten bytes pass with MaxSize 10 and are refused with 9.
  const ReadResult AtLimit = Read("P:\\TEN.BIN", 10);
  EXPECT_EQ(AtLimit.Status, FileStatus::Ok);
  EXPECT_EQ(AtLimit.Content, "0123456789");
  const ReadResult Over = Read("P:\\TEN.BIN", 9);
  EXPECT_EQ(Over.Status, FileStatus::TooLarge);
  EXPECT_TRUE(Over.DataNull);
}

// Every refusal leaves no block, no size and no open descriptor behind.
TEST_F(DosPath, RefusesWhatIsNotAReadableRegularFile) {
  const fs::path R(Root);
  ASSERT_EQ(mkfifo((R / "pipe").c_str(), 0600), 0);
  // Opening follows links, so this one is judged as the FIFO it leads to.
  fs::create_symlink(R / "pipe", R / "pipelink");
  // The kind is checked before the size; a device that reports size 0 would otherwise pass the
  // limit.
  fs::create_symlink("/dev/zero", R / "zero");
  // The directory lists looping and dangling links, so resolving finds them and only the open
  // fails. That makes them Unreadable, not NotFound.
  fs::create_symlink(R / "loop1", R / "loop2");
  fs::create_symlink(R / "loop2", R / "loop1");
  fs::create_symlink(R / "gone", R / "dangling");
  // Sparse: the size is there, the bytes are not.
  { std::ofstream(R / "huge.bin"); }
  ASSERT_EQ(truncate((R / "huge.bin").c_str(), 1L << 30), 0);

  const struct {
    const char* Dos;
    FileStatus Want;
  } Cases[] = {
      {"P:\\Graph", FileStatus::NotAFile},     {"P:\\PIPE", FileStatus::NotAFile},
      {"P:\\PipeLink", FileStatus::NotAFile},  {"P:\\ZERO", FileStatus::NotAFile},
      {"P:\\LOOP1", FileStatus::Unreadable},   {"P:\\dangling", FileStatus::Unreadable},
      {"P:\\HUGE.BIN", FileStatus::TooLarge},
  };
  for (const auto& C : Cases) {
    // Counted anew for each case, so a leaked descriptor is blamed on the path that left it.
    const int Before = OpenDescriptors();
    const ReadResult Got = Read(C.Dos, 64 * 1024);
    EXPECT_EQ(Got.Status, C.Want) << C.Dos << ": " << StatusName(Got.Status);
    EXPECT_TRUE(Got.DataNull) << C.Dos;
    EXPECT_EQ(Got.Size, 0u) << C.Dos;
    EXPECT_EQ(OpenDescriptors(), Before) << C.Dos << " left a descriptor open";
  }
}

// The child exits with 0 for NotAFile and otherwise with 10 plus the status, so NotFound would
// show as 11. Death by the alarm is a signal and does not match an exit code.
TEST_F(DosPath, FifoWithoutAWriterDoesNotBlock) {
  ASSERT_EQ(mkfifo((fs::path(Root) / "pipe").c_str(), 0600), 0);
  // In a child, so a blocked open ends at the alarm instead of hanging the run.
  EXPECT_EXIT(
      {
        alarm(5);
        uint8_t* Data = nullptr;
        std::size_t Size = 0;
        const FileStatus S = ReadDosFile("P:\\pipe", 1024, Data, Size);
        _exit(S == FileStatus::NotAFile ? 0 : 10 + static_cast<int>(S));
      },
      ::testing::ExitedWithCode(0), "");
}

// Only a folder that is not there is "not found": one that cannot be read (no
// descriptors left, here) must not send the caller looking elsewhere.
TEST_F(DosPath, FolderThatCannotBeReadIsNotNotFound) {
  Resolve("P:\\Top.TXT\\egavga.bgi", FileStatus::NotFound);  // ENOTDIR
  Resolve("P:\\nothing\\egavga.bgi", FileStatus::NotFound);  // ENOENT
  // The limit is set in a child, since the test process still needs descriptors. There opendir
  // fails for lack of one, which must come out as Unreadable.
  EXPECT_EXIT(
      {
        rlimit NoFiles{};  // no descriptors at all
        setrlimit(RLIMIT_NOFILE, &NoFiles);
        char Host[HostPathCapacity];
        const FileStatus S = ResolveDosPath("P:\\GRAPH\\EGAVGA.BGI", Host, sizeof Host);
        _exit(S == FileStatus::Unreadable ? 0 : 10 + static_cast<int>(S));
      },
      ::testing::ExitedWithCode(0), "");
}

// The size is judged before any memory is asked for.
TEST_F(DosPath, TooLargeIsDecidedBeforeAllocating) {
  { std::ofstream(fs::path(Root) / "huge.bin"); }
  ASSERT_EQ(truncate((fs::path(Root) / "huge.bin").c_str(), 1L << 30), 0);
  // The next allocation would fail, so asking for memory before judging the size would give
  // NoMemory here.
  SetAllocFailAfter(0);
  EXPECT_EQ(Read("P:\\huge.bin", 64 * 1024).Status, FileStatus::TooLarge);
}

TEST_F(DosPath, AllocationFailureIsNoMemoryAndLeavesNothing) {
  const int Before = OpenDescriptors();
  SetAllocFailAfter(0);
  // The file is already open when the allocation fails, so this path has to close it; the count
  // below checks that.
  const ReadResult Failed = Read("P:\\Graph\\EGAVGA.BGI");
  SetAllocFailAfter(-1);
  EXPECT_EQ(Failed.Status, FileStatus::NoMemory);
  EXPECT_TRUE(Failed.DataNull);
  EXPECT_EQ(Failed.Size, 0u);
  EXPECT_EQ(OpenDescriptors(), Before);
  // With allocation working again the same file reads whole: the failure left no lasting state.
  EXPECT_EQ(Read("P:\\Graph\\EGAVGA.BGI").Content, "driver bytes");
}

}  // namespace
