// SPDX-License-Identifier: MIT
// The Windows program. Command-line arguments are not used.
#include "hosts/win32/host_win32.h"
#include "program/startup.h"

int main() {
  UseHost(Win32Host);
  RunProgram();
}
