// The windowed program. Command-line arguments are not used.
#include "main/startup.h"
#include "platform/host.h"

extern const HostInterface SdlHost;

int main() {
  UseHost(SdlHost);
  RunProgram();
}
