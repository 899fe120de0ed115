// SPDX-License-Identifier: MIT
// The windowed program. Command-line arguments are not used.
#include "hosts/sdl/host_sdl.h"
#include "program/startup.h"

int main() {
  UseHost(SdlHost);
  RunProgram();
}
