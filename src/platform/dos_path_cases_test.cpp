// SPDX-License-Identifier: MIT
// DOS paths as every system resolves them: one table, run by the Linux and the
// Windows builds alike.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/memory.h"
#include "support/test_kit.h"

namespace {

namespace fs = std::filesystem;

struct PathCase {
  const char* Dos;
  FileStatus Status;
  const char* Content;  // of the file read, when Ok
  std::size_t MaxSize = 64;
};

const std::string LongName = "P:\\" + std::string(300, 'A');

const PathCase Cases[] = {
    {"P:\\Graph\\EGAVGA.BGI", FileStatus::Ok, "driver"},
    {"p:\\GRAPH\\egavga.bgi", FileStatus::Ok, "driver"},
    {"P:/graph/EgaVga.Bgi", FileStatus::Ok, "driver"},
    {"P:\\Graph\\\\EGAVGA.BGI", FileStatus::Ok, "driver"},
    {"P:Graph\\EGAVGA.BGI", FileStatus::Ok, "driver"},
    {"P:\\.\\Graph\\.\\TRIP.CHR", FileStatus::Ok, "font"},
    {"P:\\top.txt", FileStatus::Ok, "top"},
    {"P:\\Graph\\EMPTY.BIN", FileStatus::Ok, ""},
    {"P:\\Graph\\SIXTEEN.BIN", FileStatus::Ok, "0123456789abcdef", 16},
    {"P:\\Graph\\SIXTEEN.BIN", FileStatus::TooLarge, nullptr, 15},
    {"P:\\GRAPH", FileStatus::NotAFile, nullptr},
    {"C:\\Graph\\EGAVGA.BGI", FileStatus::NotFound, nullptr},  // no such drive
    {"P:\\Graph\\..\\Graph\\EGAVGA.BGI", FileStatus::NotFound, nullptr},  // ".." never goes up
    {"P:\\..", FileStatus::NotFound, nullptr},
    {"P:\\Graph\\MISSING.BGI", FileStatus::NotFound, nullptr},
    {"P:\\NoFolder\\EGAVGA.BGI", FileStatus::NotFound, nullptr},
    {"P:\\Graph\\EGAVGA.BGI\\x", FileStatus::NotFound, nullptr},  // a file used as a folder
    {"P:\\Graph\\X:EGAVGA.BGI", FileStatus::NotFound, nullptr},
    {"P:\\Graph\\EGAVGA.BG?", FileStatus::NotFound, nullptr},  // no DOS name holds a wildcard
    {"P:\\Graph\\*.BGI", FileStatus::NotFound, nullptr},
    {"P:\\Graph\\WILD*.BGI", FileStatus::NotFound, nullptr},  // even where a file has that name
    {"P:", FileStatus::NotFound, nullptr},
    {"P:\\", FileStatus::NotFound, nullptr},
    {LongName.c_str(), FileStatus::NotFound, nullptr},
};

void Make(const fs::path& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

TEST(DosPathCases, EverySystemResolvesAndReadsTheSame) {
  const ScopedDataDrive Drive;
  Make(Drive.Graph() / "egavga.bgi", "driver");
  Make(Drive.Graph() / "Trip.Chr", "font");
  Make(Drive.Graph() / "EMPTY.BIN", "");
  Make(Drive.Graph() / "SIXTEEN.BIN", "0123456789abcdef");
  Make(Drive.Root() / "Top.TXT", "top");
  // A name Windows cannot hold; where the system can, it must still not be reached.
  if (std::ofstream Wild(Drive.Graph() / "WILD*.BGI"); Wild) Wild << "wild";

  for (const PathCase& C : Cases) {
    uint8_t* Data = nullptr;
    std::size_t Size = 99;
    EXPECT_EQ(ReadDosFile(C.Dos, C.MaxSize, Data, Size), C.Status) << C.Dos;
    if (C.Status == FileStatus::Ok) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(Data), Size), C.Content) << C.Dos;
    } else {
      EXPECT_EQ(Data, nullptr) << C.Dos;
      EXPECT_EQ(Size, 0u) << C.Dos;
    }
    PlatformFree(Data);
  }
  SetDataDrive(nullptr);
  uint8_t* Data = nullptr;
  std::size_t Size = 0;
  EXPECT_EQ(ReadDosFile("P:\\Graph\\EGAVGA.BGI", 64, Data, Size), FileStatus::NotFound) << "no drive P:";
}

}  // namespace
