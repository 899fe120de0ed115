// SPDX-License-Identifier: MIT
// Capture files on the page: in memory until whole, then handed to the page, which
// lets the browser download them. Nothing is named before that.
#include <emscripten.h>

#include <cstdlib>
#include <cstring>

#include "platform/capture.h"

namespace {

// The page's own local time: the C library's would bring its time zone tables.
EM_JS(void, PageLocalTime, (int* Out), {
  const now = new Date();
  HEAP32.set([now.getFullYear(), now.getMonth() + 1, now.getDate(), now.getHours(), now.getMinutes(),
              now.getSeconds()], Out >> 2);
});

// The page copies the bytes into a Blob of its own before this returns.
EM_JS(void, PageDownload, (const uint8_t* Data, int Length, const char* Name),
      { VelmoraPage.download(HEAPU8.slice(Data, Data + Length), UTF8ToString(Name)); });

}  // namespace

CaptureTime CaptureTimeNow() {
  int Parts[6] = {};
  PageLocalTime(Parts);
  return {Parts[0], Parts[1], Parts[2], Parts[3], Parts[4], Parts[5]};
}

bool OpenCaptureFile(CaptureFile& File, const char* Folder, CaptureText&) {
  DropCaptureFile(File);
  File.Folder = Folder;
  return true;
}

bool WriteCaptureFile(CaptureFile& File, const Bytes& Data, CaptureText& Error) {
  const std::size_t Need = static_cast<std::size_t>(File.Written) + Data.size();
  if (Need > File.Capacity) {
    // Doubling: a recording is many small writes.
    std::size_t Capacity = File.Capacity < 65536 ? 65536 : File.Capacity;
    while (Capacity < Need) Capacity *= 2;
    auto* Grown = static_cast<uint8_t*>(std::malloc(Capacity));
    if (!Grown) {
      Error = "not enough memory";
      return false;
    }
    if (File.Written > 0) std::memcpy(Grown, File.Data, static_cast<std::size_t>(File.Written));
    std::free(File.Data);
    File.Data = Grown;
    File.Capacity = Capacity;
  }
  if (!Data.empty()) std::memcpy(File.Data + File.Written, Data.data(), Data.size());
  File.Written = Need;
  return true;
}

bool KeepCaptureFile(CaptureFile& File, const CaptureTime& When, const char* Extension, CaptureText& Path,
                     CaptureText&) {
  Path = CaptureName(When, 1, Extension);  // the browser makes names unique in its own way
  PageDownload(File.Data, static_cast<int>(File.Written), Path.c_str());
  DropCaptureFile(File);
  return true;
}

void DropCaptureFile(CaptureFile& File) {
  std::free(File.Data);
  File.Data = nullptr;
  File.Capacity = 0;
  File.Written = 0;
}
