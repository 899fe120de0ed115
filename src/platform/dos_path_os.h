// SPDX-License-Identifier: MIT
// What DOS names need of the operating system: where drive P: is, folder listings
// and files. dos_path.cpp is the rest, the same on every system; dos_path_posix.cpp
// or dos_path_win32.cpp is this side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos_path.h"

#ifdef _WIN32
constexpr char HostSeparator = '\\';
#else
constexpr char HostSeparator = '/';
#endif

// The host folder of drive P:, or nullptr when there is none.
const char* DataDriveFolder();
// The folder a name without a drive is looked up in.
bool CurrentFolder(char* Out, std::size_t Capacity);

// Hands each entry name of Folder (UTF-8) to Visit until it returns false. NotFound
// only when the folder is not there; NoMemory or Unreadable when it could not be read.
FileStatus ListFolder(const char* Folder, bool (*Visit)(const char* Name, void* Context), void* Context);

// An open regular file.
struct HostFile {
  intptr_t Handle;
};
// Opens Path for reading without blocking on it: NotAFile for a folder, FIFO, device
// or socket, Unreadable or NoMemory when it cannot be opened; else its Size.
FileStatus OpenHostFile(const char* Path, HostFile& File, unsigned long long& Size);
// Reads up to Length bytes; 0 at the end or on a failure.
std::size_t ReadHostFile(HostFile File, uint8_t* Into, std::size_t Length);
void CloseHostFile(HostFile File);
