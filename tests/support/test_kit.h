// SPDX-License-Identifier: MIT
// The tests' kit: the one fake host is the headless backend (hosts/headless); here
// are the small things every test file would otherwise write again.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/headless/host_headless.h"
#include "model/state.h"
#include "platform/dos_path.h"
#include "platform/host.h"

using Bytes = std::vector<uint8_t>;

// The data drive the build made: the real driver and font files.
inline const char* BuiltDataDrive() { return VELMORA_GRAPH_DIR "/.."; }

inline Bytes ReadFile(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& Path, const Bytes& Data) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// A data drive of the test's own, made with mkdtemp: drive P: while it lives, with an
// empty Graph folder for the test to fill; the built drive is P: again afterwards.
class ScopedDataDrive {
 public:
  ScopedDataDrive() {
#ifdef _WIN32
    // Windows has no mkdtemp: a fresh name is one create_directory makes.
    static unsigned Counter = 0;
    std::filesystem::path Made;
    for (int Try = 0; Try < 1000 && Made.empty(); ++Try) {
      const std::filesystem::path Name = std::filesystem::path(testing::TempDir()) /
          ("velmora_drive_" + std::to_string(_getpid()) + "_" + std::to_string(Counter++));
      std::error_code Error;
      if (std::filesystem::create_directory(Name, Error)) Made = Name;
    }
    if (Made.empty()) {
      ADD_FAILURE() << "no fresh folder in " << testing::TempDir();
      return;
    }
    Root_ = Made;
#else
    std::string Pattern = testing::TempDir() + "velmora_drive_XXXXXX";
    if (!mkdtemp(Pattern.data())) {
      ADD_FAILURE() << "mkdtemp failed in " << testing::TempDir();
      return;
    }
    Root_ = Pattern;
#endif
    std::filesystem::create_directory(Root_ / "Graph");
    SetDataDrive(Root_.string().c_str());
  }
  ~ScopedDataDrive() {
    SetDataDrive(BuiltDataDrive());
    std::error_code Ignored;
    if (!Root_.empty()) std::filesystem::remove_all(Root_, Ignored);
  }
  ScopedDataDrive(const ScopedDataDrive&) = delete;
  ScopedDataDrive& operator=(const ScopedDataDrive&) = delete;

  const std::filesystem::path& Root() const { return Root_; }
  std::filesystem::path Graph() const { return Root_ / "Graph"; }
  // Puts a file of the built drive into this one's Graph folder.
  void CopyBuilt(const char* Name, const char* As = nullptr) const {
    std::filesystem::copy_file(std::filesystem::path(VELMORA_GRAPH_DIR) / Name, Graph() / (As ? As : Name),
                               std::filesystem::copy_options::overwrite_existing);
  }

 private:
  std::filesystem::path Root_;
};

// The exit code the platform ended with inside Body (the headless host's Exit), or
// -1 when Body returned.
inline int ExitCodeOf(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const HeadlessExit& Exit) {
    return Exit.Code;
  }
  return -1;
}

// For code run inside a death test: the headless host, whose Exit ends the process.
inline HeadlessConfig ProcessExits() {
  HeadlessConfig Config;
  Config.ExitProcess = true;
  Config.KeepFrames = false;
  return Config;
}

// Standard output into standard error, so a death test's matcher sees it.
inline void StdoutToStderr() {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Renders a region of an indexed picture as text: '.' for 0, '#' for MaxColor,
// the hex digit of any other colour.
inline std::string AsciiPicture(const uint8_t* Pixels, int Width, int X0, int Y0, int X1,
                                int Y1) {
  std::string Out;
  for (int Y = Y0; Y <= Y1; ++Y) {
    for (int X = X0; X <= X1; ++X) {
      const uint8_t C = Pixels[Y * Width + X];
      Out += C == 0 ? '.' : C == 15 ? '#' : "0123456789ABCDEF"[C & 15];
    }
    Out += '\n';
  }
  return Out;
}
