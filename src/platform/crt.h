// SPDX-License-Identifier: MIT
// Console services: the keyboard, the calibrated pause, console text, and the
// break key.
#pragma once

#include <cstdint>

// Starts the console services: empty key queue, break checking on, text cursor home.
void StartConsole();

// True when a code is waiting, the second code of a two-code key included, or a
// break is pending. Never waits and never acts on a break.
bool KeyPressed();
// Returns the next code, waiting for one if need be. A pending break ends the
// process here: waiting keys are discarded, "^C" is written, exit code 255.
uint8_t ReadKey();
// The program's frame: its pause, and the period at which a held controller button
// or on-screen key repeats. The tests, the page's tests and the benchmarks read it here.
constexpr uint16_t FramePeriodMs = 100;

// Shows the finished frame, then waits Milliseconds while keys keep queueing.
void Delay(uint16_t Milliseconds);
// Delay's first half, for hosts whose event loop may not block (a web page): shows
// the frame and returns the host tick (microseconds) at which the pause ends. Keys that arrive
// meanwhile wait in the host until the next KeyPressed polls them.
uint64_t BeginPause(uint16_t Milliseconds);
// Delay's second half: waits until the host tick Deadline while keys keep queueing.
void EndPause(uint64_t Deadline);

// For a program whose next steps would all show the picture the last one left:
// sleeps until input arrives instead of waking at every pause's end, where the host
// can, and returns the end of the pause at which the next step is due, on the grid
// of Milliseconds pauses the plain loop would have kept from Deadline on.
uint64_t IdleUntilInput(uint64_t Deadline, uint16_t Milliseconds);

// Console text: to the person's terminal, and, while graphics mode is open, onto the
// screen at the console's text cursor.
void ConsoleWrite(const char* Text);
void ConsoleWriteChar(char Character);
void ConsoleWriteLn();

// The waiting-key queue holds as many keys as a PC keyboard buffer; a key past that is
// dropped, except ESC, which replaces the newest waiting key.
constexpr int KeyQueueCapacity = 15;
