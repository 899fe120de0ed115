// SPDX-License-Identifier: MIT
// The windowed program. Command-line arguments are not used.
#include "hosts/sdl/host_sdl.h"
#include "main/startup.h"

int main() {
  UseHost(SdlHost);
  RunProgram();
}
