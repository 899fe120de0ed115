// SPDX-License-Identifier: MIT
#include "hosts/template/host_template.h"
#include "platform/host.h"
#include "program/startup.h"

// Runs the program on the template host, installed before start-up needs its screen.
int main() {
  UseHost(TemplateHost);
  RunProgram();
}
