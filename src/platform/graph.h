// SPDX-License-Identifier: MIT
// Graphics services as the program calls them: adapter detection, opening and
// closing graphics mode, lines, viewports (text is text.h). Coordinates are 16-bit pixels.
#pragma once

#include <cstdint>

// Driver numbers DetectGraph reports.
constexpr int16_t DetectDriver = 0;
constexpr int16_t CGA = 1, MCGA = 2, EGA = 3, EGA64 = 4, EGAMono = 5, IBM8514 = 6,
                  HercMono = 7, ATT400 = 8, VGA = 9, PC3270 = 10;
constexpr int16_t VGAHi = 2;  // 640x480, 16 colours

// Error codes left in GraphDriver and taken by GraphErrorMsg.
constexpr int16_t grOk = 0, grNoInitGraph = -1, grNotDetected = -2, grFileNotFound = -3,
                  grInvalidDriver = -4, grNoLoadMem = -5, grNoScanMem = -6, grNoFloodMem = -7,
                  grFontNotFound = -8, grNoFontMem = -9, grInvalidMode = -10, grError = -11,
                  grIOerror = -12, grInvalidFont = -13, grInvalidFontNum = -14,
                  grInvalidVersion = -18;

void DetectGraph(int16_t& GraphDriver, int16_t& GraphMode);
void InitGraph(int16_t& GraphDriver, int16_t& GraphMode, const char* PathToDriver);
// The text stays valid until the next call.
const char* GraphErrorMsg(int16_t ErrorCode);
int16_t GetMaxX();
int16_t GetMaxY();
int16_t GetMaxColor();
void CloseGraph();

void SetColor(uint16_t Color);
void Line(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2);

void SetViewPort(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, bool Clip);
void ClearViewPort();

// Resets the graphics services to "nothing open, no file names yet".
void StartGraph();
