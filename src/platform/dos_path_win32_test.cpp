// SPDX-License-Identifier: MIT
// DOS paths on Windows: drive P: in folders with non-ASCII names and in folders
// deeper than the old 260-character limit, names matched regardless of case.
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/memory.h"

namespace {

namespace fs = std::filesystem;

// Runs ReadDosFile against real folders in the temporary directory, once for each of the three
// places a data drive may be. SetUp builds the tree with the long-form helpers and points drive P:
// at it; the tests read through the fixture's Read, which frees the block. The data drive is state
// shared by the whole process, so TearDown points it back at the built graph folder before the
// tree is deleted.
std::string Utf8(const fs::path& Path) {
  const std::u8string Text = Path.u8string();
  return std::string(Text.begin(), Text.end());
}

// The test's own file calls are Windows' long-form ones: the C++ library's stop
// short of 260 characters.
std::wstring LongForm(const fs::path& Path) { return L"\\\\?\\" + fs::absolute(Path).wstring(); }

// CreateDirectoryW makes one level at a time, so each prefix that ends at a backslash is made in
// turn and the full path last. The search starts at 7, just past \\?\C:\, so the drive itself is
// not created. For \\?\C:\a\b it makes C:\a, then C:\a\b. Levels that exist already fail, which is
// ignored.
void MakeFolders(const std::wstring& Path) {
  for (std::size_t At = Path.find(L'\\', 7); At != std::wstring::npos; At = Path.find(L'\\', At + 1)) {
    CreateDirectoryW(Path.substr(0, At).c_str(), nullptr);
  }
  CreateDirectoryW(Path.c_str(), nullptr);
}

// An ASSERT here leaves only this helper, not the calling test. The helper hides the Windows
// function of the same name, hence the :: on the inner call.
void WriteFile(const std::wstring& Path, const std::string& Bytes) {
  const HANDLE File = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(File, INVALID_HANDLE_VALUE);
  DWORD Written = 0;
  ::WriteFile(File, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Written, nullptr);
  CloseHandle(File);
}

// Children go first because RemoveDirectoryW takes only an empty folder. A missing path does
// nothing, so SetUp can call this before anything exists.
void RemoveTree(const std::wstring& Path) {
  WIN32_FIND_DATAW Entry;
  const HANDLE Find = FindFirstFileW((Path + L"\\*").c_str(), &Entry);
  if (Find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring Name = Entry.cFileName;
      if (Name == L"." || Name == L"..") continue;
      if (Entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(Path + L"\\" + Name);
      } else {
        DeleteFileW((Path + L"\\" + Name).c_str());
      }
    } while (FindNextFileW(Find, &Entry));
    // An open search keeps the folder in use, so it must be closed before the folder is removed.
    FindClose(Find);
  }
  RemoveDirectoryW(Path.c_str());
}

struct Folder {
  const char* Name;
  fs::path Relative;
};

// Each a place for the data drive, under a fresh temporary folder.
const Folder Folders[] = {
    {"plain", L"velmora"},
    {"non-ASCII", L"Pr\u00fcfung \u00e9t\u00e9 \u65e5\u672c \U0001F31F"},
    // 12 levels of 30 characters: over 360 characters in all.
    {"long", [] {
       fs::path Deep;
       // Counting from 100 keeps three digits: 26 + 3 characters and a separator make 30.
       for (int I = 0; I < 12; ++I) Deep /= fs::path(L"a folder with a long name " + std::to_wstring(100 + I));
       return Deep;
     }()},
};

class DosPathWin32 : public ::testing::TestWithParam<Folder> {
 protected:
  void SetUp() override {
    Root = LongForm(fs::temp_directory_path() / L"velmora-dos-path");
    // Clears what an interrupted run may have left.
    RemoveTree(Root);
    Drive = Root + L"\\" + GetParam().Relative.wstring();
    MakeFolders(Drive + L"\\graph\\TRIP.CHR");  // a folder where a file is expected
    WriteFile(Drive + L"\\graph\\egavga.bgi", "driver bytes");
    SetDataDrive(Utf8(Drive).c_str());
  }

  void TearDown() override {
    SetDataDrive(VELMORA_GRAPH_DIR "/..");
    RemoveTree(Root);
  }

  // ReadDosFile sets Data to null and Size to 0 first, so a refused read leaves Bytes empty.
  FileStatus Read(const char* DosPath, std::string& Bytes, std::size_t MaxSize = 1000) {
    uint8_t* Data = nullptr;
    std::size_t Size = 0;
    const FileStatus Status = ReadDosFile(DosPath, MaxSize, Data, Size);
    Bytes.assign(reinterpret_cast<const char*>(Data), Size);
    PlatformFree(Data);
    return Status;
  }

  std::wstring Root, Drive;
};

TEST_P(DosPathWin32, ReadsThroughDriveP) {
  struct Case {
    const char* DosPath;
    FileStatus Expected;
  };
  const Case Cases[] = {
      {"P:\\Graph\\EGAVGA.BGI", FileStatus::Ok},
      {"p:/graph/egavga.bgi", FileStatus::Ok},
      {"P:\\GRAPH\\.\\EgaVga.Bgi", FileStatus::Ok},
      {"P:\\Graph\\TRIP.CHR", FileStatus::NotAFile},
      {"P:\\Graph\\*.BGI", FileStatus::NotFound},      // no wildcards
      {"P:\\Graph\\EGAVGA.BG?", FileStatus::NotFound},
      {"P:\\Graph\\EGAVGA.BGI:stream", FileStatus::NotFound},
      {"P:\\Graph\\..\\Graph\\EGAVGA.BGI", FileStatus::NotFound},  // never out of the drive
      {"P:\\Graph\\CON", FileStatus::NotFound},        // a device only by its old name
      {"C:\\Graph\\EGAVGA.BGI", FileStatus::NotFound},
  };
  for (const Case& C : Cases) {
    std::string Bytes;
    EXPECT_EQ(Read(C.DosPath, Bytes), C.Expected) << C.DosPath;
    if (C.Expected == FileStatus::Ok) {
      EXPECT_EQ(Bytes, "driver bytes") << C.DosPath;
    }
  }
}

// The file is 12 bytes long and the limit is inclusive: 11 refuses it, 12 reads it.
TEST_P(DosPathWin32, BoundsTheSize) {
  std::string Bytes;
  EXPECT_EQ(Read("P:\\Graph\\EGAVGA.BGI", Bytes, 11), FileStatus::TooLarge);
  EXPECT_EQ(Read("P:\\Graph\\EGAVGA.BGI", Bytes, 12), FileStatus::Ok);
}

TEST_P(DosPathWin32, AnAbsentDriveHasNoFiles) {
  SetDataDrive(nullptr);
  std::string Bytes;
  EXPECT_EQ(Read("P:\\Graph\\EGAVGA.BGI", Bytes), FileStatus::NotFound);
  // Setting a folder that does not exist succeeds; it is the later listing that reports the path
  // as not found.
  SetDataDrive(Utf8(Drive + L"\\nothing here").c_str());
  EXPECT_EQ(Read("P:\\Graph\\EGAVGA.BGI", Bytes), FileStatus::NotFound);
}

INSTANTIATE_TEST_SUITE_P(Folders, DosPathWin32, ::testing::ValuesIn(Folders),
                         [](const auto& Info) {
                           std::string Name = Info.param.Name;
                           // Test names take only letters, digits and underscores, so non-ASCII
                           // becomes non_ASCII.
                           for (char& C : Name) if (C == '-') C = '_';
                           return Name;
                         });

// A current folder deeper than 260 characters needs the manifest's opt-in, which the
// test program lacks; a non-ASCII one does not.
TEST(DosPathWin32Folder, NamesWithoutADriveAreInTheCurrentFolder) {
  const fs::path Saved = fs::current_path();
  const fs::path Here = fs::temp_directory_path() / L"velmora-\u00fcber-\u65e5\u672c";
  fs::create_directories(Here);
  std::ofstream(Here / L"Egavga.Bgi", std::ios::binary) << "here";
  fs::current_path(Here);
  uint8_t* Data = nullptr;
  std::size_t Size = 0;
  EXPECT_EQ(ReadDosFile("EGAVGA.BGI", 100, Data, Size), FileStatus::Ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Data), Size), "here");
  PlatformFree(Data);
  EXPECT_EQ(ReadDosFile(".\\MISSING.BGI", 100, Data, Size), FileStatus::NotFound);
  // Windows does not delete a process's current folder, so leave it before remove_all.
  fs::current_path(Saved);
  SetDataDrive(VELMORA_GRAPH_DIR "/..");
  fs::remove_all(Here);
}

}  // namespace
