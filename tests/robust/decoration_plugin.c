// SPDX-License-Identifier: MIT
/* Stands for a window-decoration plugin of the system (libdecor's GTK one, which
   brings GTK into the process and ends it on its own when the compositor goes):
   put in the folder LIBDECOR_PLUGIN_DIR names, it leaves the file
   VELMORA_PLUGIN_MARK behind as soon as any process loads it. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void Loaded(void) {
  const char* Mark = getenv("VELMORA_PLUGIN_MARK");
  if (Mark) close(open(Mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
}
