// SPDX-License-Identifier: MIT
/* Preloaded into the real program by the robustness tests of an AddressSanitizer
   build. The program always ends through _exit, which skips LeakSanitizer's check at
   exit; this _exit runs the check first and turns a leak into exit code 23. */
#include <sys/syscall.h>
#include <unistd.h>

int __lsan_do_recoverable_leak_check(void);

enum { LeakExitCode = 23 };

void _exit(int Code) {
  if (__lsan_do_recoverable_leak_check() != 0) Code = LeakExitCode;
  syscall(SYS_exit_group, Code);
  for (;;) {
  }
}
