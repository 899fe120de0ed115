// SPDX-License-Identifier: MIT
#include "platform/pad.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/host.h"
#include "program/commands.h"
#include "support/stub_host.h"

namespace {

using enum PadButton;

// What the program would read for the events a pad sends: each key-down through
// the shared key tables, its text only when the key-down made no code (as the
// console does), and "^B" for a break.
std::string Got;
bool TextTaken;

constexpr HostEventSink Recorder{
    [](PhysicalKey Key, uint8_t Modifiers) {
      PcKey Codes{};
      TextTaken = TranslateKeyDown(Key, Modifiers, Codes);
      if (TextTaken) Got += Codes.Code == 27 ? std::string("ESC") : std::string(1, static_cast<char>(Codes.Code));
    },
    [](char32_t Character) {
      uint8_t Code = 0;
      if (!TextTaken && TranslateCharacter(Character, Code)) Got += static_cast<char>(Code);
      TextTaken = false;
    },
    [] { Got += "^B"; },
    [] { Got += "close"; },
    [](const char*) { Got += "lost"; },
};

std::string Taken() {
  std::string Out = Got;
  Got.clear();
  return Out;
}

PadReading Buttons(uint32_t Bits) { return {Bits, {0, 0}}; }
PadReading Stick(int X, int Y) { return {0, {static_cast<int16_t>(X), static_cast<int16_t>(Y)}}; }

class Pad : public ::testing::Test {
 protected:
  void SetUp() override {
    Got.clear();
    UsePadCommands(ProgramPadCommands());  // as the program does at start-up
  }
  PadGroup State{};
  void Read(const PadReading& Reading, uint64_t Now = 0, int Source = 0) {
    UpdatePad(State, Source, Reading, Now, Recorder);
  }
};

// The mapping, one button at a time from nothing held: what the program reads.
TEST_F(Pad, EachButtonTypesItsKey) {
  const struct {
    PadButton Button;
    const char* Reads;
  } Cases[] = {
      {DpadUp, "u"},        {DpadDown, "d"},       {DpadLeft, "l"},   {DpadRight, "r"},
      {LeftShoulder, "-"},  {RightShoulder, "+"},  {West, "b"},       {North, "f"},
      {East, "f"},          {South, " "},          {Start, "ESC"},    {Back, ""},
      {Guide, ""},          {LeftStick, ""},       {RightStick, ""},
  };
  for (const auto& C : Cases) {
    PadGroup Fresh{};
    UpdatePad(Fresh, 0, Buttons(PadBit(C.Button)), 0, Recorder);
    EXPECT_EQ(Taken(), C.Reads) << "button " << static_cast<int>(C.Button);
    UpdatePad(Fresh, 0, Buttons(0), 10, Recorder);
    EXPECT_EQ(Taken(), "") << "letting go of button " << static_cast<int>(C.Button);
  }
}

TEST_F(Pad, StickPastTheDeadZoneIsADirection) {
  const struct {
    int X, Y;
    const char* Reads;
  } Cases[] = {
      {PadStickPress - 1, 0, ""},  {PadStickPress, 0, "r"},        {-PadStickPress, 0, "l"},
      {-32768, 0, "l"},            {32767, 0, "r"},                {0, -32768, "u"},
      {0, 32767, "d"},             {0, -(PadStickPress - 1), ""},  {20000, 20000, "dr"},
      {-20000, -20000, "ul"},
  };
  for (const auto& C : Cases) {
    PadGroup Fresh{};
    UpdatePad(Fresh, 0, Stick(C.X, C.Y), 0, Recorder);
    EXPECT_EQ(Taken(), C.Reads) << C.X << "," << C.Y;
  }
}

TEST_F(Pad, StickLetsGoOnlyWellInsideTheDeadZone) {
  Read(Stick(20000, 0));
  EXPECT_EQ(Taken(), "r");
  Read(Stick(PadStickRelease + 1, 0), 10);  // wobbling back: still held
  Read(Stick(20000, 0), 20);
  EXPECT_EQ(Taken(), "");
  Read(Stick(PadStickRelease, 0), 30);
  Read(Stick(PadStickPress - 1, 0), 40);  // not far enough out again
  EXPECT_EQ(Taken(), "");
  Read(Stick(PadStickPress, 0), 50);
  EXPECT_EQ(Taken(), "r");
}

// Like a key's auto-repeat: a delay, then a steady rate; a late poll gets one
// repeat, not the ones it missed.
TEST_F(Pad, HeldButtonRepeats) {
  Read(Buttons(PadBit(DpadRight)), 1000);
  EXPECT_EQ(Taken(), "r");
  const struct {
    uint64_t At;
    const char* Reads;
  } Polls[] = {{1010, ""}, {1499, ""}, {1500, "r"}, {1550, ""}, {1600, "r"},
               {1699, ""}, {1700, "r"}, {2500, "r"}, {2550, ""}, {2600, "r"}};
  for (const auto& P : Polls) {
    RepeatPads(State, P.At, Recorder);
    EXPECT_EQ(Taken(), P.Reads) << "at " << P.At;
  }
  Read(Buttons(0), 2650);
  RepeatPads(State, 5000, Recorder);
  EXPECT_EQ(Taken(), "");
}

TEST_F(Pad, PressAndReleaseBetweenPollsIsOnePress) {
  Read(Buttons(PadBit(RightShoulder)), 0);
  Read(Buttons(0), 0);
  Read(Buttons(PadBit(RightShoulder)), 0);
  Read(Buttons(0), 0);
  EXPECT_EQ(Taken(), "++");
}

TEST_F(Pad, DpadAndStickOnOneDirectionAreOneKey) {
  Read({PadBit(DpadLeft), {-32768, 0}}, 0);
  EXPECT_EQ(Taken(), "l");
  Read(Stick(-32768, 0), 100);  // the D-pad let go, the stick still held: no new press
  EXPECT_EQ(Taken(), "");
  RepeatPads(State, 500, Recorder);
  EXPECT_EQ(Taken(), "l");
}

// One repeat per period, taking turns, so two held buttons do not pile up keys the
// program reads one a frame.
TEST_F(Pad, TwoButtonsHeldRepeatInTurn) {
  Read(Buttons(PadBit(DpadUp) | PadBit(North)), 0);
  EXPECT_EQ(Taken(), "uf");
  for (uint64_t At = 500; At <= 800; At += PadRepeatPeriodMs) RepeatPads(State, At, Recorder);
  EXPECT_EQ(Taken(), "ufuf");
  Read(Buttons(PadBit(DpadUp) | PadBit(North) | PadBit(West)), 850);  // a new press: the delay again
  for (uint64_t At = 900; At <= 1500; At += PadRepeatPeriodMs) RepeatPads(State, At, Recorder);
  EXPECT_EQ(Taken(), "b" "bu");  // the press, then the turns go on after F
}

// Back held with Start is the break, once; Start alone is ESC; the command is
// fixed when Start goes down.
TEST_F(Pad, BackWithStartBreaks) {
  const struct {
    const char* What;
    std::vector<uint32_t> Readings;
    const char* Reads;
  } Cases[] = {
      {"Back then Start", {PadBit(Back), PadBit(Back) | PadBit(Start)}, "^B"},
      {"both at once", {PadBit(Back) | PadBit(Start)}, "^B"},
      {"Start then Back", {PadBit(Start), PadBit(Back) | PadBit(Start)}, "ESC"},
      {"Back let go, Start held", {PadBit(Back), PadBit(Back) | PadBit(Start), PadBit(Start)}, "^B"},
      {"Start again after Back", {PadBit(Back) | PadBit(Start), 0, PadBit(Start)}, "^BESC"},
  };
  for (const auto& C : Cases) {
    PadGroup Fresh{};
    uint64_t Now = 0;
    for (const uint32_t Bits : C.Readings) UpdatePad(Fresh, 0, Buttons(Bits), Now += 10, Recorder);
    EXPECT_EQ(Taken(), C.Reads) << C.What;
  }
  // The break does not repeat, however long it is held.
  Read(Buttons(PadBit(Back) | PadBit(Start)), 0);
  for (uint64_t At = 100; At < 3000; At += PadRepeatPeriodMs) RepeatPads(State, At, Recorder);
  EXPECT_EQ(Taken(), "^B");
}

TEST_F(Pad, UnpluggedWhileHeldSendsNothingMore) {
  Read(Buttons(PadBit(DpadDown)), 0);
  EXPECT_EQ(Taken(), "d");
  ReleasePad(State, 0);
  RepeatPads(State, 5000, Recorder);
  EXPECT_EQ(Taken(), "");
  Read(Buttons(PadBit(DpadDown)), 6000);  // plugged in again, held: a fresh press
  EXPECT_EQ(Taken(), "d");
}

// A host may skip a poll only while nothing is held: a controller's button or an
// on-screen key, on any source, until it is let go or its controller is unplugged.
TEST_F(Pad, HoldsNothingOnlyWhileNothingIsHeld) {
  EXPECT_TRUE(PadsHoldNothing(State));
  Read(Buttons(PadBit(DpadDown)), 0, 3);
  EXPECT_FALSE(PadsHoldNothing(State));
  ReleasePad(State, 3);
  EXPECT_TRUE(PadsHoldNothing(State));
  HoldPadCommand(State, 5, 0, true, 10, Recorder);
  EXPECT_FALSE(PadsHoldNothing(State));
  HoldPadCommand(State, 5, 0, false, 20, Recorder);
  EXPECT_TRUE(PadsHoldNothing(State));
}

// The on-screen keys are the program's commands, named as the keys they stand for.
TEST_F(Pad, CommandNamesAndDirectHolds) {
  const struct {
    const char* Name;
    const char* Reads;
  } Cases[] = {{"U", "u"}, {"D", "d"}, {"L", "l"}, {"R", "r"}, {"F", "f"}, {"B", "b"},
               {"+", "+"}, {"-", "-"}, {"Space", " "}, {"ESC", "ESC"}, {"Ctrl+Break", "^B"}};
  for (const auto& C : Cases) {
    const int Command = PadCommandFromName(C.Name);
    ASSERT_GE(Command, 0) << C.Name;
    EXPECT_EQ(PadCommands()[static_cast<std::size_t>(Command)].Name, C.Name);
    PadGroup Keys{};
    HoldPadCommand(Keys, 0, Command, true, 0, Recorder);
    HoldPadCommand(Keys, 0, Command, false, 10, Recorder);
    EXPECT_EQ(Taken(), C.Reads) << C.Name;
  }
  for (const char* Bad : {"", "u", "Escape", "Ctrl+break", "Space "}) {
    EXPECT_EQ(PadCommandFromName(Bad), -1) << '"' << Bad << '"';
  }
  // Two thumbs on two keys: both act, both repeat; a thumb lifted stops only its key.
  const int Right = PadCommandFromName("R"), Grow = PadCommandFromName("+");
  HoldPadCommand(State, 0, Right, true, 0, Recorder);
  HoldPadCommand(State, 0, Grow, true, 50, Recorder);
  RepeatPads(State, 550, Recorder);
  RepeatPads(State, 650, Recorder);
  HoldPadCommand(State, 0, Right, false, 660, Recorder);
  RepeatPads(State, 750, Recorder);
  RepeatPads(State, 850, Recorder);
  EXPECT_EQ(Taken(), "r+r+++");
}

// Every source of a host shares one repeat per period: three sources holding three
// commands repeat in turn, two holding the same command repeat it once a period.
TEST_F(Pad, SourcesTakeTurnsWithOneRepeatPerPeriod) {
  const struct {
    const char* What;
    int Sources[3];
    PadButton Held[3];
    const char* Pressed;
    const char* Repeated;  // polls at 500, 550, ..., 1150
  } Cases[] = {
      {"three sources, three commands", {0, 3, 7}, {DpadUp, North, DpadRight}, "ufr", "ufrufru"},
      {"two sources, one command", {1, 2, 2}, {RightShoulder, RightShoulder, RightShoulder}, "++", "+++++++"},
      {"one source, two commands, another one", {4, 4, 5}, {DpadUp, West, DpadUp}, "ubu", "ubuubuu"},
  };
  for (const auto& C : Cases) {
    PadGroup Group{};
    uint32_t Bits[PadSourceCount] = {};
    for (int I = 0; I < 3; ++I) {
      Bits[C.Sources[I]] |= PadBit(C.Held[I]);
      UpdatePad(Group, C.Sources[I], Buttons(Bits[C.Sources[I]]), 0, Recorder);
    }
    EXPECT_EQ(Taken(), C.Pressed) << C.What;
    for (uint64_t At = 500; At < 1200; At += 50) RepeatPads(Group, At, Recorder);
    EXPECT_EQ(Taken(), C.Repeated) << C.What;
  }
}

struct Ended {
  int Code;
};
PadGroup Console;
std::vector<PadReading> Readings;  // for source 0
uint32_t Held[PadSourceCount];     // what each source reads at every poll, from HeldFrom
int HeldFrom = PadSourceCount;
uint64_t Clock;
std::string Written;

const HostInterface PadHost = StubHost{
    .Name = "pad",
    .PollEvents =
        [](const HostEventSink& Sink) {
          for (const PadReading& R : Readings) UpdatePad(Console, 0, R, Clock, Sink);
          Readings.clear();
          for (int Source = HeldFrom; Source < PadSourceCount; ++Source) {
            UpdatePad(Console, Source, Buttons(Held[Source]), Clock, Sink);
          }
          RepeatPads(Console, Clock, Sink);
        },
    .ConsoleWrite = [](const char* Bytes, std::size_t Length) { Written.append(Bytes, Length); },
    .Exit = [](int Code) { throw Ended{Code}; },
};

TEST(PadConsole, PressesArriveAsTheKeysCodes) {
  UseHost(PadHost);
  StartGraph();
  StartConsole();
  UsePadCommands(ProgramPadCommands());
  Console = PadGroup{};
  for (const PadButton B : {DpadRight, South, RightShoulder, LeftShoulder, Start}) {
    Readings.push_back(Buttons(PadBit(B)));
    Readings.push_back(Buttons(0));
  }
  std::vector<int> Codes;
  while (KeyPressed()) Codes.push_back(ReadKey());
  EXPECT_EQ(Codes, (std::vector<int>{'r', ' ', '+', '-', 27}));

  Readings = {Buttons(PadBit(Back)), Buttons(PadBit(Back) | PadBit(Start))};
  Written.clear();
  ASSERT_TRUE(KeyPressed());
  try {
    ReadKey();
    FAIL() << "the break did not end the program";
  } catch (const Ended& End) {
    EXPECT_EQ(End.Code, 255);
  }
  EXPECT_EQ(Written, "^C\r\n");
}

// Every controller holding +, the program reading one key a frame as it does:
// what is still queued when they are let go is at most the frame's own key.
TEST(PadConsole, HeldOnEverySourceNeverFallsBehind) {
  UseHost(PadHost);
  StartGraph();
  StartConsole();
  UsePadCommands(ProgramPadCommands());
  for (const int Sources : {1, 2, 4, PadSourceCount}) {
    Console = PadGroup{};
    HeldFrom = PadSourceCount - Sources;
    for (uint32_t& Bits : Held) Bits = PadBit(RightShoulder);
    int Read = 0;
    for (Clock = 0; Clock < 3000; Clock += FramePeriodMs) {
      if (KeyPressed()) Read += ReadKey() == '+';
    }
    for (uint32_t& Bits : Held) Bits = 0;
    int After = 0;
    for (int Frame = 0; Frame < 20; ++Frame, Clock += FramePeriodMs) {
      if (KeyPressed()) After += ReadKey() == '+';
    }
    EXPECT_LE(After, 1) << Sources << " sources";
    EXPECT_GE(Read, 25) << Sources << " sources";
  }
  HeldFrom = PadSourceCount;
}

}  // namespace
