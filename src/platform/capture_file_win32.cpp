// SPDX-License-Identifier: MIT
// Capture files on Windows: a temporary file marked for deletion while it is written,
// so a run that ends or is killed first leaves nothing; unmarked and renamed (never
// over a file) once whole.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/capture.h"

namespace {

// Converts in two calls: the first asks how many UTF-16 units are needed, the second fills a
// string of that size. The byte count is passed without the terminator, so no stray null ends up
// inside the string, which matters because callers append to it.
std::wstring Wide(const char* Utf8) {
  const int Size = static_cast<int>(std::strlen(Utf8));
  // MultiByteToWideChar rejects a count of zero, so empty text is answered here.
  if (Size == 0) return L"";
  const int Length = MultiByteToWideChar(CP_UTF8, 0, Utf8, Size, nullptr, 0);
  std::wstring Out(static_cast<std::size_t>(Length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Utf8, Size, Out.data(), Length);
  return Out;
}

bool Fail(CaptureText& Error, DWORD Code) {
  char Text[256] = {};
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code, 0, Text, sizeof Text,
                      nullptr)) {
    std::snprintf(Text, sizeof Text, "error %lu", static_cast<unsigned long>(Code));
  }
  // System messages end in a full stop and a line break: "Access is denied.\r\n" is cut to "Access
  // is denied".
  std::size_t Length = std::strlen(Text);
  while (Length > 0 && (Text[Length - 1] == '\n' || Text[Length - 1] == '\r' || Text[Length - 1] == '.')) Text[--Length] = '\0';
  Error = Text;
  return false;
}

// The mark takes effect when the handle closes, and can be set or cleared until then. It needs a
// handle opened with DELETE access.
bool MarkForDeletion(HANDLE File, bool Delete) {
  FILE_DISPOSITION_INFO Info{};
  Info.DeleteFile = Delete;
  return SetFileInformationByHandle(File, FileDispositionInfo, &Info, sizeof Info) != 0;
}

// An empty folder stays empty, so names resolve against the current directory; "C:\shots" becomes
// "C:\shots\".
std::wstring Prefix(const char* Folder) {
  std::wstring Out = Wide(Folder);
  if (!Out.empty() && Out.back() != L'\\' && Out.back() != L'/') Out += L'\\';
  return Out;
}

}  // namespace

CaptureTime CaptureTimeNow() {
  SYSTEMTIME Local{};
  GetLocalTime(&Local);
  return {Local.wYear, Local.wMonth, Local.wDay, Local.wHour, Local.wMinute, Local.wSecond};
}

bool OpenCaptureFile(CaptureFile& File, const char* Folder, CaptureText& Error) {
  DropCaptureFile(File);
  File.Folder = Folder;
  File.Written = 0;
  const std::wstring Base = Prefix(Folder);
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    wchar_t Name[64];
    std::swprintf(Name, 64, L".velmora-%lu-%d.part", static_cast<unsigned long>(GetCurrentProcessId()), Attempt);
    // DELETE access is what later permits both the deletion mark and the rename through this
    // handle. CREATE_NEW refuses an existing name, which moves the loop to the next number.
    HANDLE Handle = CreateFileW((Base + Name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (Handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return Fail(Error, GetLastError());
    }
    if (!MarkForDeletion(Handle, true)) {
      // Saved first, since the clean-up calls can overwrite the last error. Without the mark,
      // closing deletes nothing, so the file is removed by name.
      const DWORD Why = GetLastError();
      CloseHandle(Handle);
      DeleteFileW((Base + Name).c_str());
      return Fail(Error, Why);
    }
    File.Handle = Handle;
    return true;
  }
  return Fail(Error, ERROR_FILE_EXISTS);
}

bool WriteCaptureFile(CaptureFile& File, const Bytes& Data, CaptureText& Error) {
  const uint8_t* At = Data.data();
  std::size_t Left = Data.size();
  while (Left > 0) {
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // at least three writes.
    const DWORD Chunk = Left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(Left);
    DWORD Written = 0;
    if (!WriteFile(File.Handle, At, Chunk, &Written, nullptr)) return Fail(Error, GetLastError());
    At += Written;
    Left -= Written;
    File.Written += Written;
  }
  return true;
}

bool KeepCaptureFile(CaptureFile& File, const CaptureTime& When, const char* Extension, CaptureText& Path,
                     CaptureText& Error) {
  // Flushed while still marked, so data that can't reach the disk never costs the deletion mark.
  // Only after a good flush is the mark cleared.
  if (!FlushFileBuffers(File.Handle) || !MarkForDeletion(File.Handle, false)) {
    const DWORD Why = GetLastError();
    DropCaptureFile(File);
    return Fail(Error, Why);
  }
  const std::wstring Base = Prefix(File.Folder.c_str());
  for (int Attempt = 1; Attempt < 1000; ++Attempt) {
    const CaptureText Name = CaptureName(When, Attempt, Extension);
    const std::wstring Target = Base + Wide(Name.c_str());
    // FILE_RENAME_INFO ends in the name; room for it after the struct.
    std::string Buffer(sizeof(FILE_RENAME_INFO) + (Target.size() + 1) * sizeof(wchar_t), '\0');
    auto* Info = reinterpret_cast<FILE_RENAME_INFO*>(Buffer.data());
    Info->ReplaceIfExists = FALSE;
    Info->RootDirectory = nullptr;
    // Counted in bytes and without the terminator: a name of 5 units gives 10.
    Info->FileNameLength = static_cast<DWORD>(Target.size() * sizeof(wchar_t));
    std::memcpy(Info->FileName, Target.c_str(), (Target.size() + 1) * sizeof(wchar_t));
    if (SetFileInformationByHandle(File.Handle, FileRenameInfo, Info, static_cast<DWORD>(Buffer.size()))) {
      Path = File.Folder;
      if (!Path.empty()) Path += "\\";
      Path += Name.c_str();
      // Closed directly: DropCaptureFile would mark the finished file for deletion again.
      CloseHandle(File.Handle);
      File.Handle = nullptr;
      return true;
    }
    const DWORD Why = GetLastError();
    if (Why == ERROR_ALREADY_EXISTS || Why == ERROR_FILE_EXISTS) continue;
    DropCaptureFile(File);
    return Fail(Error, Why);
  }
  DropCaptureFile(File);
  return Fail(Error, ERROR_ALREADY_EXISTS);
}

// A null handle means nothing is open, so repeated calls do nothing. The mark is set again because
// KeepCaptureFile may have cleared it before failing.
void DropCaptureFile(CaptureFile& File) {
  if (!File.Handle) return;
  MarkForDeletion(File.Handle, true);
  CloseHandle(File.Handle);
  File.Handle = nullptr;
}
