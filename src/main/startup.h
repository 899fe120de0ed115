// Start-up and shutdown: the whole program once a host is chosen. Never returns;
// the process ends with the exit code of the path taken.
#pragma once

[[noreturn]] void RunProgram();
