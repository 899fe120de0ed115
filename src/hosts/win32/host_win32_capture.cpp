// SPDX-License-Identifier: MIT
// F12 and Shift+F12: pictures and recordings of the frame the window shows, into the
// user's Pictures known folder, through the platform's capture helpers.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "hosts/win32/host_win32_internal.h"
#include "platform/capture.h"
#include "platform/os_win32.h"

namespace {

// The Pictures folder as UTF-8, or "" (the current folder) when Windows has none.
std::string PicturesFolder() {
  PWSTR Path = nullptr;
  std::string Out;
  if (SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &Path) == S_OK) {
    const int Length = WideCharToMultiByte(CP_UTF8, 0, Path, -1, nullptr, 0, nullptr, nullptr);
    if (Length > 1) {
      Out.resize(static_cast<std::size_t>(Length));
      WideCharToMultiByte(CP_UTF8, 0, Path, -1, Out.data(), Length, nullptr, nullptr);
      Out.pop_back();  // the terminating NUL
    }
  }
  CoTaskMemFree(Path);
  return Out;
}

}  // namespace

void Win32ShowCaptureTitle() {
  if (!Win.Window) return;
  std::string Title = CaptureTitle(Win.Captures, Win32TicksUs()).c_str();
  if (Title == Win.TitleShown) return;
  static wchar_t Wide[256];
  if (!Utf8ToWide(Title.c_str(), Wide, 256)) return;
  SetWindowTextW(Win.Window, Wide);
  Win.TitleShown = static_cast<std::string&&>(Title);
}

void Win32CaptureKey(CaptureKey Key) {
  RunCaptureKey(Win.Captures, Key, PicturesFolder().c_str(), Win32TicksUs());
  Win32ShowCaptureTitle();
}
