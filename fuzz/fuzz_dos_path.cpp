// SPDX-License-Identifier: MIT
// DOS paths on a small folder tree made once per process: drive P: and the current
// directory are folders of their own under one temporary root, with a file beside them
// that no path may reach. Each input runs with the tree's folder as current directory;
// libFuzzer's own files stay relative to where it was started. The input is [options byte][path bytes...], the path cut at
// its first NUL and at 600 bytes. fuzz/make_corpus.py writes seeds for this tree.
//
// Checks: a resolved path stays inside its folder (lexically and after realpath), each
// name matches its DOS name but for case, an exact match wins and otherwise the least
// in byte order; case and separators do not change what resolves; reads never block,
// never exceed their limit, return the file's bytes, and leave no memory or descriptor.
// max_len: 700, the longest path the input may hold, and past it (fuzz/run.sh reads this line)
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzz_support.h"
#include "platform/dos_path.h"
#include "platform/memory.h"

namespace {

constexpr std::size_t MaxPathBytes = 600;

std::string Root, Drive, Cwd, RealDrive, RealCwd;
int StartFolder = -1;     // where the fuzzer was started

void WriteFile(const std::string& Path, const std::string& Bytes) {
  FILE* F = std::fopen(Path.c_str(), "wb");
  FUZZ_CHECK(F != nullptr);
  std::fwrite(Bytes.data(), 1, Bytes.size(), F);
  std::fclose(F);
}

void MakeTree() {
  std::string Pattern = std::filesystem::temp_directory_path().string() + "/velmora-fuzz-dos-XXXXXX";
  FUZZ_CHECK(mkdtemp(Pattern.data()) != nullptr);
  Root = Pattern;
  Drive = Root + "/drive";
  Cwd = Root + "/cwd";
  for (const std::string& Dir :
       {Drive, Drive + "/Graph", Drive + "/Graph/Sub", Drive + "/Graph/Sub/Deeper", Drive + "/Dir.BGI",
        Cwd, Cwd + "/sub"})
    FUZZ_CHECK(mkdir(Dir.c_str(), 0755) == 0);
  WriteFile(Root + "/secret", "outside both folders");
  WriteFile(Drive + "/Graph/EGAVGA.BGI", "driver bytes");
  WriteFile(Drive + "/Graph/Trip.Chr", "font bytes, mixed-case name");
  WriteFile(Drive + "/Graph/README.txt", "upper");  // equal but for case: the least wins
  WriteFile(Drive + "/Graph/readme.TXT", "lower");
  WriteFile(Drive + "/Graph/empty", "");
  WriteFile(Drive + "/Graph/big.bin", std::string(5000, 'x'));
  WriteFile(Drive + "/Graph/Sub/Inner.dat", "inner");
  WriteFile(Drive + "/Graph/Sub/Deeper/x", "x");
  WriteFile(Cwd + "/EGAVGA.BGI", "driver in the current directory");
  WriteFile(Cwd + "/local.txt", "local");
  WriteFile(Cwd + "/sub/File", "file");
  FUZZ_CHECK(mkfifo((Drive + "/Graph/pipe").c_str(), 0644) == 0);
  FUZZ_CHECK(mkfifo((Cwd + "/fifo").c_str(), 0644) == 0);
  FUZZ_CHECK(symlink("Loop2", (Drive + "/Loop").c_str()) == 0);
  FUZZ_CHECK(symlink("Loop", (Drive + "/Loop2").c_str()) == 0);
  FUZZ_CHECK(symlink("Self", (Cwd + "/Self").c_str()) == 0);
  FUZZ_CHECK(symlink("Graph", (Drive + "/Inside").c_str()) == 0);
  FUZZ_CHECK(symlink("Graph/Sub/Inner.dat", (Drive + "/inner.lnk").c_str()) == 0);

  char Real[PATH_MAX];
  FUZZ_CHECK(realpath(Drive.c_str(), Real) != nullptr);
  RealDrive = Real;
  FUZZ_CHECK(realpath(Cwd.c_str(), Real) != nullptr);
  RealCwd = Real;
  std::atexit([] { std::filesystem::remove_all(Root); });
}

int LowestFreeDescriptor() {
  const int Fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(Fd >= 0);
  close(Fd);
  return Fd;
}

bool IsSeparator(char C) { return C == '\\' || C == '/'; }

// The DOS path's names after the drive, without "." ones.
std::vector<std::string> DosNames(const char* Path) {
  if (Path[0] != '\0' && Path[1] == ':') Path += 2;
  std::vector<std::string> Names;
  std::string Name;
  for (const char* C = Path;; ++C) {
    if (*C == '\0' || IsSeparator(*C)) {
      if (!Name.empty() && Name != ".") Names.push_back(Name);
      Name.clear();
      if (*C == '\0') break;
    } else {
      Name += *C;
    }
  }
  return Names;
}

bool Inside(const std::string& Path, const std::string& Folder) {
  return Path == Folder || (Path.size() > Folder.size() && Path.compare(0, Folder.size(), Folder) == 0 &&
                            Path[Folder.size()] == '/');
}

void CheckResolved(const char* DosPath, const char* HostPath, std::size_t Capacity, bool OnDrive) {
  const std::string Host = HostPath;
  FUZZ_CHECK(Host.size() < Capacity);
  const std::string& Base = OnDrive ? Drive : std::string(".");
  FUZZ_CHECK(Host.size() > Base.size() && Host.compare(0, Base.size(), Base) == 0 && Host[Base.size()] == '/');

  std::vector<std::string> HostNames;
  std::size_t At = Base.size();
  while (At < Host.size()) {
    const std::size_t Next = Host.find('/', At + 1);
    HostNames.push_back(Host.substr(At + 1, Next == std::string::npos ? std::string::npos : Next - At - 1));
    At = Next == std::string::npos ? Host.size() : Next;
  }
  const std::vector<std::string> Wanted = DosNames(DosPath);
  FUZZ_CHECK(HostNames.size() == Wanted.size());
  std::string Folder = Base;
  for (std::size_t I = 0; I < Wanted.size(); ++I) {
    const std::string& Got = HostNames[I];
    FUZZ_CHECK(!Got.empty() && Got != "." && Got != "..");
    FUZZ_CHECK(strcasecmp(Got.c_str(), Wanted[I].c_str()) == 0);
    // No entry of the folder is a better match than the one chosen.
    DIR* Dir = opendir(Folder.c_str());
    FUZZ_CHECK(Dir != nullptr);
    while (const dirent* Entry = readdir(Dir)) {
      const char* Name = Entry->d_name;
      if (strcasecmp(Name, Wanted[I].c_str()) != 0) continue;
      if (Wanted[I] == Name) FUZZ_CHECK(Got == Name);
      if (Got != Wanted[I]) FUZZ_CHECK(std::strcmp(Got.c_str(), Name) <= 0);
    }
    closedir(Dir);
    Folder += "/" + Got;
  }

  char Real[PATH_MAX];
  if (realpath(HostPath, Real)) FUZZ_CHECK(Inside(Real, OnDrive ? RealDrive : RealCwd));
}

std::string AsciiCase(std::string Text, bool Upper) {
  for (char& C : Text) {
    if (Upper && C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
    if (!Upper && C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  }
  return Text;
}

FileStatus Resolve(const std::string& DosPath, std::size_t Capacity, std::string& Host) {
  std::vector<char> Buffer(Capacity);  // exactly Capacity, so an overrun is caught
  const FileStatus Status = ResolveDosPath(DosPath.c_str(), Buffer.data(), Capacity);
  Host = Status == FileStatus::Ok ? Buffer.data() : "";
  return Status;
}

void CheckRead(const std::string& DosPath, std::size_t MaxSize, FileStatus Resolved,
               const std::string& Host) {
  uint8_t* Data = reinterpret_cast<uint8_t*>(&MaxSize);  // must be overwritten
  std::size_t Size = 12345;
  const FileStatus Status = ReadDosFile(DosPath.c_str(), MaxSize, Data, Size);
  if (Status != FileStatus::Ok) FUZZ_CHECK(Data == nullptr && Size == 0);
  if (Resolved != FileStatus::Ok) {
    FUZZ_CHECK(Status == Resolved);
    return;
  }
  struct stat Info {};
  if (stat(Host.c_str(), &Info) != 0) {
    FUZZ_CHECK(Status == FileStatus::Unreadable);  // a symlink loop, say
  } else if (!S_ISREG(Info.st_mode)) {
    FUZZ_CHECK(Status == FileStatus::NotAFile);
  } else if (std::size_t(Info.st_size) > MaxSize) {
    FUZZ_CHECK(Status == FileStatus::TooLarge);
  } else {
    FUZZ_CHECK(Status == FileStatus::Ok);
    FUZZ_CHECK(Size == std::size_t(Info.st_size) && Data != nullptr);
    std::string Bytes(Size, '\0');
    FILE* F = std::fopen(Host.c_str(), "rb");
    FUZZ_CHECK(F != nullptr);
    FUZZ_CHECK(std::fread(Bytes.data(), 1, Size, F) == Size);
    std::fclose(F);
    FUZZ_CHECK(std::memcmp(Bytes.data(), Data, Size) == 0);
  }
  PlatformFree(Data);
}

// A crash inside an input happens in the tree's folder: unless told otherwise, the crash
// file goes where the fuzzer was started.
void KeepArtifactsHere(int& Argc, char**& Argv) {
  for (int I = 1; I < Argc; ++I) {
    if (std::strncmp(Argv[I], "-artifact_prefix=", 17) == 0) return;
  }
  static std::string Flag;
  static std::vector<char*> Args;
  char Here[PATH_MAX];
  FUZZ_CHECK(getcwd(Here, sizeof Here) != nullptr);
  Flag = std::string("-artifact_prefix=") + Here + "/";
  Args.assign(Argv, Argv + Argc);
  Args.push_back(Flag.data());
  Args.push_back(nullptr);
  Argv = Args.data();
  ++Argc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
  KeepArtifactsHere(*Argc, *Argv);
  StartFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(StartFolder >= 0);
  MakeTree();
  SetDataDrive(Drive.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const int FreeDescriptor = LowestFreeDescriptor();
  const uint8_t Options = Data[0];
  const std::string DosPath(reinterpret_cast<const char*>(Data + 1),
                            strnlen(reinterpret_cast<const char*>(Data + 1), std::min(Size - 1, MaxPathBytes)));
  const std::size_t Capacities[] = {HostPathCapacity, 1,
                                    2,                Drive.size(),
                                    Drive.size() + 1, Drive.size() + 7,
                                    Drive.size() + 20, 24};
  const std::size_t Capacity = Capacities[Options & 7];
  const std::size_t MaxSizes[] = {4096, 0, 1, 11, 12, 5000, 4999, 64 * 1024};
  const std::size_t MaxSize = MaxSizes[(Options >> 3) & 7];
  const bool DriveAbsent = (Options & 0x40) != 0;
  if (DriveAbsent) SetDataDrive(nullptr);
  FUZZ_CHECK(chdir(Cwd.c_str()) == 0);

  const bool OnDrive = DosPath.size() >= 2 && DosPath[1] == ':';
  std::string Host;
  const FileStatus Status = Resolve(DosPath, Capacity, Host);
  if (Status == FileStatus::Ok) {
    FUZZ_CHECK(!(OnDrive && DriveAbsent));
    CheckResolved(DosPath.c_str(), Host.c_str(), Capacity, OnDrive);
  } else {
    // A folder on the way that exists but cannot be entered (the tree's symlink loop)
    // is no "not found".
    FUZZ_CHECK(Status == FileStatus::NotFound || Status == FileStatus::Unreadable);
  }

  // What resolves does not depend on case or on which separator is used.
  std::string Full;
  const FileStatus AtFull = Resolve(DosPath, HostPathCapacity, Full);
  // A smaller buffer changes nothing but whether the path fits.
  if (Status == FileStatus::Ok) FUZZ_CHECK(AtFull == Status && Full == Host);
  if (AtFull == FileStatus::Ok && Full.size() < Capacity) FUZZ_CHECK(Status == FileStatus::Ok);
  std::string Slashed = DosPath, Other;
  for (char& C : Slashed) C = C == '\\' ? '/' : C == '/' ? '\\' : C;
  FUZZ_CHECK(Resolve(Slashed, HostPathCapacity, Other) == AtFull && Other == Full);
  for (const bool Upper : {false, true}) {
    const FileStatus Cased = Resolve(AsciiCase(DosPath, Upper), HostPathCapacity, Other);
    FUZZ_CHECK(Cased == AtFull);
    FUZZ_CHECK(Other.size() == Full.size());
  }

  CheckRead(DosPath, MaxSize, AtFull, Full);

  if (DriveAbsent) SetDataDrive(Drive.c_str());
  FUZZ_CHECK(fchdir(StartFolder) == 0);
  FUZZ_CHECK(LowestFreeDescriptor() == FreeDescriptor);
  return 0;
}
