// SPDX-License-Identifier: MIT
// DOS file names on the host: drive P: is the program's data folder, names match
// without regard to case, and a file is read whole only when it is a regular file
// of bounded size.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
// A long-form path may hold 32,767 UTF-16 units, and a unit is at most three bytes
// of UTF-8 (a pair of them four).
constexpr std::size_t HostPathCapacity = 32767 * 3 + 1;
#else
constexpr std::size_t HostPathCapacity = 4096;
#endif

enum class FileStatus {
  Ok,
  NotFound,    // no such name (or the drive is absent or not ready)
  NotAFile,    // a directory, FIFO, device or socket of that name
  Unreadable,  // the name exists but cannot be opened or read
  TooLarge,
  NoMemory,
};

// Drive P: lives at DIR/share/velmora for the executable DIR/bin/velmora (also when
// started through the dynamic loader); without /proc, at the configured install
// prefix's share/velmora. Tests may point it elsewhere; nullptr makes the drive absent.
void SetDataDrive(const char* HostFolder);

// The host path of the file a DOS path names, matched case-insensitively. A name
// without a drive is looked up in the current directory. ".." never leaves the
// drive's folder: such a path names nothing. NotFound only when a folder or file is
// not there (ENOENT, ENOTDIR); NoMemory and Unreadable when it could not be read.
FileStatus ResolveDosPath(const char* DosPath, char* HostPath, std::size_t Capacity);

// Reads the whole file into a block from PlatformAlloc; never blocks on a FIFO and
// never reads more than MaxSize bytes.
FileStatus ReadDosFile(const char* DosPath, std::size_t MaxSize, uint8_t*& Data,
                       std::size_t& Size);
