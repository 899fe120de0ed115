// SPDX-License-Identifier: MIT
#include "program/frame_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "draw/star.h"
#include "model/state.h"
#include "program/commands.h"
#include "support/test_kit.h"

namespace {

// Drives the key commands and the motion step directly on the global State, with no frame drawn.
// The fixture resets State and lays out the vertices before each test, and Motion reuses it, so no
// test sees another's values; tests that change State row by row call SetUp again for the same
// reason. The overflow case runs in a process of its own, because it ends that process.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    State = AnimationState{};
    InitVertices();
  }
};

TEST_F(Commands, UpperCaseOnlyFoldsLetters) {
  struct Case {
    uint8_t Code, Expected;
  };
  // The ends of a to z and their neighbours, a command letter, the other commands'
  // codes, and codes above 127 that are letters in some code pages.
  const Case Cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'r', 'R'},   {'`', '`'},   {'{', '{'},   {'A', 'A'},
      {'Z', 'Z'},   {'@', '@'},   {'[', '['},   {'+', '+'},   {'-', '-'},   {' ', ' '},
      {27, 27},     {0, 0},       {0x81, 0x81}, {0xE1, 0xE1}, {0xFA, 0xFA}, {0xFF, 0xFF},
  };
  for (const Case& C : Cases) EXPECT_EQ(UpperCase(C.Code), C.Expected) << "code " << int{C.Code};
}

TEST_F(Commands, EachCommandChangesItsOneField) {
  struct Case {
    uint8_t Code;
    Real AnimationState::*Field;
    Real Expected;
  };
  const Case Cases[] = {
      {'U', &AnimationState::DY, -0.025},        {'D', &AnimationState::DY, 0.025},
      {'L', &AnimationState::DX, -0.025},        {'R', &AnimationState::DX, 0.025},
      {'F', &AnimationState::Spin, 0.05},        {'B', &AnimationState::Spin, -0.05},
      {'+', &AnimationState::RadiusStep, 0.005}, {'-', &AnimationState::RadiusStep, -0.005},
  };
  for (const Case& C : Cases) {
    SetUp();
    // Taken after the reset and changed in one field, so the byte comparison also catches a change
    // to any field the command must leave alone.
    AnimationState Expected = State;
    Expected.*C.Field = C.Expected;
    ApplyKeyCommand(C.Code);
    EXPECT_EQ(std::memcmp(&State, &Expected, sizeof State), 0) << "code " << int{C.Code};
  }
}

TEST_F(Commands, EscQuitsAndSpaceFreezesAndResumes) {
  ApplyKeyCommand(' ');
  EXPECT_TRUE(State.ValuesFrozen);
  ApplyKeyCommand(' ');
  EXPECT_FALSE(State.ValuesFrozen);
  EXPECT_FALSE(State.QuitRequested);
  ApplyKeyCommand(27);
  EXPECT_TRUE(State.QuitRequested);
}

TEST_F(Commands, OtherCodesChangeNothing) {
  // Lower case reaches ApplyKeyCommand only after upper-casing, so 'r' itself is no command.
  const uint8_t Ignored[] = {0, 3, 8, 9, 13, 'A', 'Z', 'r', 'u', '0', '=', '_', 72, 127, 128, 200, 255};
  for (const uint8_t Code : Ignored) {
    const AnimationState Before = State;
    ApplyKeyCommand(Code);
    EXPECT_EQ(std::memcmp(&State, &Before, sizeof State), 0) << "code " << int{Code};
  }
}

TEST_F(Commands, StepsAccumulateWithoutBounds) {
  for (int I = 0; I < 1000; ++I) ApplyKeyCommand('F');
  Real Expected = 0.0;
  // Repeats the additions because each one rounds; 1000 * 0.05 computed at once need not give the
  // same value.
  for (int I = 0; I < 1000; ++I) Expected = Expected + 0.05;
  EXPECT_EQ(State.Spin, Expected);
}

class Motion : public Commands {};

TEST_F(Motion, RadiusStepIsAppliedOnceToEveryVertex) {
  State.RadiusStep = 0.005;
  State.Spin = 0.05;
  AdvanceMotion();
  for (int I = 0; I < VertexCount; ++I) {
    EXPECT_EQ(State.Vertices[I].Radius, 0.6 + 0.005);
    EXPECT_EQ(State.Vertices[I].Angle, static_cast<Real>(I) * VertexAngleStep + 0.05);
  }
  EXPECT_EQ(State.ShownRadius, 0.6 + 0.005);
  EXPECT_EQ(State.RadiusStep, 0.0);
  // The first call cleared RadiusStep, so the radius stays at 0.605, whereas Spin persists and
  // turns the vertices again.
  AdvanceMotion();
  EXPECT_EQ(State.Vertices[0].Radius, 0.6 + 0.005);
}

TEST_F(Motion, CentreReflectsAtTheEdges) {
  struct Case {
    const char* Name;
    Real CenterX, DX, CenterY, DY;
    Real ExpectX, ExpectDX, ExpectY, ExpectDY;
  };
  // At the corner 0.9 + 0.25 is 1.15, past 1.0, so DX becomes -0.25 and is added at once, bringing
  // the centre back to about 0.9. The expected values keep that order of additions so that their
  // rounding matches. With DX 2.5 the centre goes to 2.5, then back to 0.0.
  const Case Cases[] = {
      {"plain step", 0.0, 0.025, 0.0, -0.025, 0.025, 0.025, -0.025, -0.025},
      {"lands exactly on 1.0 and stays", 0.5, 0.5, 0.0, 0.0, 1.0, 0.5, 0.0, 0.0},
      {"step past 1.0 is undone", 1.0, 0.5, 0.0, 0.0, 1.0, -0.5, 0.0, 0.0},
      {"step past -1.0 is undone", -1.0, -0.5, 0.0, 0.0, -1.0, 0.5, 0.0, 0.0},
      {"velocity above 2 overshoots every step", 0.0, 2.5, 0.0, 0.0, 0.0, -2.5, 0.0, 0.0},
      {"both axes at a corner", 0.9, 0.25, -0.9, -0.25, (0.9 + 0.25) - 0.25, -0.25,
       (-0.9 - 0.25) + 0.25, 0.25},
  };
  for (const Case& C : Cases) {
    SetUp();
    State.CenterX = C.CenterX;
    State.DX = C.DX;
    State.CenterY = C.CenterY;
    State.DY = C.DY;
    AdvanceMotion();
    EXPECT_EQ(State.CenterX, C.ExpectX) << C.Name;
    EXPECT_EQ(State.DX, C.ExpectDX) << C.Name;
    EXPECT_EQ(State.CenterY, C.ExpectY) << C.Name;
    EXPECT_EQ(State.DY, C.ExpectDY) << C.Name;
  }
}

TEST_F(Motion, AlternatingSignAboveTwo) {
  State.DX = 2.5;
  // Every step leaves the range and returns to 0.0, so only the sign of DX changes.
  const Real Signs[] = {-2.5, 2.5, -2.5, 2.5};
  for (const Real Expected : Signs) {
    AdvanceMotion();
    EXPECT_EQ(State.DX, Expected);
    EXPECT_EQ(State.CenterX, 0.0);
  }
}

TEST_F(Motion, ReflectedZeroVelocityIsAPlainZero) {
  State.CenterX = 1.5;  // outside, so even a zero step "overshoots"
  State.DX = 0.0;
  AdvanceMotion();
  EXPECT_EQ(State.DX, 0.0);
  // -0.0 compares equal to 0.0, so EXPECT_EQ alone would miss a negative zero.
  EXPECT_FALSE(std::signbit(State.DX));
}

TEST_F(Motion, AnglesAreNeverReduced) {
  State.Spin = 1.0;
  for (int I = 0; I < 100; ++I) AdvanceMotion();
  // A hundred steps of 1.0 from 0.0 add up to about 100; an angle wrapped at a full turn would
  // stay below 7.
  EXPECT_GT(State.Vertices[0].Angle, 99.0);
  EXPECT_NEAR(State.Vertices[5].Angle - State.Vertices[0].Angle, 5 * VertexAngleStep, 1e-12);
}

TEST(MotionErrors, OverflowingStepEndsWith205) {
  // The angles sum to 3.4e308, past the largest double, and 0020 in the message is the site
  // AdvanceMotion gives for the angle. EXPECT_EXIT matches its pattern against the child's stderr
  // only, hence the redirection of stdout.
  EXPECT_EXIT(
      {
        HeadlessSession Session(ProcessExits());
        StdoutToStderr();
        State = AnimationState{};
        InitVertices();
        State.Spin = 1.7e308;
        State.Vertices[0].Angle = 1.7e308;
        AdvanceMotion();
      },
      ::testing::ExitedWithCode(205), "Runtime error 205 at 0002:0020\\.");
}

}  // namespace
