// The page's program.
#include "hosts/web/host_web.h"
#include "main/startup.h"
#include "platform/dos_path.h"

int main() {
  SetDataDrive(WebDataDrive);
  UseHost(WebHost);
  RunProgram();
}
