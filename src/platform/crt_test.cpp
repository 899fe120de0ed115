// SPDX-License-Identifier: MIT
#include "platform/crt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/graph.h"
#include "platform/host.h"
#include "support/stub_host.h"
#include "support/test_kit.h"

namespace {

// The events each test feeds, handed to the headless host at its next poll. A wait
// with nothing left to come runs into the session's time limit instead of hanging.
struct Scripted {
  std::vector<std::function<void(const HostEventSink&)>> Pending;
};
Scripted Feed;

HeadlessConfig FedByTheTest() {
  HeadlessConfig Config;
  Config.TimeLimit = 60'000;
  Config.OnPoll = [](uint64_t, const HostEventSink& Sink) {
    auto Events = std::move(Feed.Pending);
    Feed.Pending.clear();
    for (auto& Event : Events) Event(Sink);
  };
  return Config;
}

class Crt : public ::testing::Test {
 protected:
  void SetUp() override {
    Feed = Scripted{};
    StartGraph();  // graphics closed: console text goes to the host only
    StartConsole();
  }
  void TearDown() override { Feed = Scripted{}; }

  HeadlessSession Session{FedByTheTest()};
  const std::string& Console() { return Session.Run().Console; }

  static void Key(PhysicalKey K, uint8_t Mods = 0) {
    Feed.Pending.push_back([=](const HostEventSink& S) { S.KeyDown(K, Mods); });
  }
  static void Text(char32_t C) {
    Feed.Pending.push_back([=](const HostEventSink& S) { S.Character(C); });
  }
  // A letter or digit as a host delivers it: its key, then its text.
  static void Typed(char C) {
    const auto From = [C](PhysicalKey First, char FirstChar) {
      return static_cast<PhysicalKey>(static_cast<int>(First) + (C - FirstChar));
    };
    PhysicalKey K = PhysicalKey::None;
    if (C >= 'a' && C <= 'z') K = From(PhysicalKey::KeyA, 'a');
    if (C >= '0' && C <= '9') K = From(PhysicalKey::Digit0, '0');
    Key(K);
    Text(static_cast<unsigned char>(C));
  }
  static void Break() {
    Feed.Pending.push_back([](const HostEventSink& S) { S.Break(); });
  }
  static void Close() {
    Feed.Pending.push_back([](const HostEventSink& S) { S.CloseRequested(); });
  }

  // Every code waiting now, read without ever waiting.
  static std::vector<int> Drain() {
    std::vector<int> Codes;
    while (KeyPressed() && Codes.size() < 100) Codes.push_back(ReadKey());
    return Codes;
  }
};

using Codes = std::vector<int>;

TEST_F(Crt, QueueKeepsFifteenKeysAndDropsTheRest) {
  for (char C = 'a'; C < 'a' + 20; ++C) Typed(C);
  Codes Want;
  for (char C = 'a'; C < 'a' + KeyQueueCapacity; ++C) Want.push_back(C);
  EXPECT_EQ(Drain(), Want);
}

TEST_F(Crt, ReadingMakesRoomAgainAndKeepsTheOrder) {
  for (char C = 'a'; C < 'a' + 15; ++C) Typed(C);
  KeyPressed();
  Codes First;
  for (int I = 0; I < 10; ++I) First.push_back(ReadKey());
  EXPECT_EQ(First, (Codes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}));
  // Ten slots are free; of twelve more keys the last two are dropped.
  for (char C = '0'; C <= '9'; ++C) Typed(C);
  Typed('y');
  Typed('z');
  EXPECT_EQ(Drain(), (Codes{'k', 'l', 'm', 'n', 'o', '0', '1', '2', '3', '4', '5', '6', '7',
                            '8', '9'}));
}

TEST_F(Crt, TwoCodeKeyYieldsZeroThenItsCode) {
  Key(PhysicalKey::F10);
  Key(PhysicalKey::KeyX, ModAlt);
  Typed('q');
  EXPECT_EQ(Drain(), (Codes{0, 68, 0, 45, 'q'}));
}

TEST_F(Crt, TwoCodeKeyTakesOneSlotOfTheQueue) {
  for (int I = 0; I < 14; ++I) Typed('a');
  Key(PhysicalKey::F8);
  Typed('z');  // the sixteenth key: dropped
  Codes Want(14, 'a');
  Want.push_back(0);
  Want.push_back(66);
  EXPECT_EQ(Drain(), Want);

  for (int I = 0; I < 16; ++I) Key(PhysicalKey::ArrowUp);
  Codes Arrows;
  for (int I = 0; I < KeyQueueCapacity; ++I) Arrows.insert(Arrows.end(), {0, 72});
  EXPECT_EQ(Drain(), Arrows);
}

TEST_F(Crt, FullQueueStillTakesEscapeAndTheBreakKey) {
  // Auto-repeat of a held key fills the queue; ESC then replaces the newest key.
  for (int I = 0; I < 20; ++I) Typed('r');
  Key(PhysicalKey::Escape);
  Key(PhysicalKey::Escape);  // a second ESC replaces the first: still one slot
  Typed('r');
  Codes Want(KeyQueueCapacity - 1, 'r');
  Want.push_back(27);
  EXPECT_EQ(Drain(), Want);

  for (int I = 0; I < 20; ++I) Typed('r');
  Break();
  EXPECT_EQ(ExitCodeOf([] { ReadKey(); }), 255);
}

TEST_F(Crt, TextOfANonLatinLayoutCountsAsItsKeysPosition) {
  using enum PhysicalKey;
  Key(KeyR);
  Text(U'к');
  Key(KeyD, ModShift);
  Text(U'В');
  Key(Digit2);
  Text(U'é');  // AZERTY: the character decides
  Key(Numpad7, ModNumLock);
  Text(U'7');
  Key(Numpad7);  // NumLock off: Home
  EXPECT_EQ(Drain(), (Codes{'r', 'D', 130, '7', 0, 71}));
}

TEST_F(Crt, KeyPressedNeverConsumes) {
  EXPECT_FALSE(KeyPressed());
  Key(PhysicalKey::Insert);
  for (int I = 0; I < 3; ++I) EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0);
  // The second code is still waiting, and asking does not take it.
  for (int I = 0; I < 3; ++I) EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 82);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(Crt, ReadKeyWaitsForAKey) {
  // Nothing there at first: the key arrives while ReadKey sleeps between polls.
  bool Delivered = false;
  Feed.Pending.push_back([&](const HostEventSink&) {
    // First poll: nothing yet; the key comes on the poll after.
    Feed.Pending.push_back([&](const HostEventSink& S) {
      Delivered = true;
      S.KeyDown(PhysicalKey::Escape, 0);
    });
  });
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_TRUE(Delivered);
}

TEST_F(Crt, PendingBreakIsSeenByKeyPressedAndActedOnByReadKey) {
  Typed('a');
  Key(PhysicalKey::F1);
  Break();
  // Asking is safe: no text, no exit, however often.
  for (int I = 0; I < 3; ++I) EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(ExitCodeOf([] { ReadKey(); }), 255);
  EXPECT_EQ(Console(), "^C\r\n");
  // The waiting keys went with it.
  EXPECT_FALSE(KeyPressed());
}

TEST_F(Crt, BreakAloneMakesKeyPressedTrue) {
  Break();
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ExitCodeOf([] { ReadKey(); }), 255);
  EXPECT_EQ(Console(), "^C\r\n");
}

// A break between the two codes of a key ends the run before the second code.
TEST_F(Crt, BreakWinsOverAWaitingSecondCode) {
  Key(PhysicalKey::F1);
  EXPECT_EQ(ReadKey(), 0);
  Break();
  EXPECT_EQ(ExitCodeOf([] { ReadKey(); }), 255);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(Crt, CloseRequestDiscardsWaitingKeysAndQueuesEscape) {
  for (int I = 0; I < KeyQueueCapacity; ++I) Typed('a');
  Close();
  EXPECT_EQ(Drain(), (Codes{27}));

  // Also the second code of a key half read.
  Key(PhysicalKey::F2);
  Typed('b');
  EXPECT_EQ(ReadKey(), 0);
  Close();
  EXPECT_EQ(Drain(), (Codes{27}));
}

struct TextCase {
  const char* Name;
  std::function<void()> Events;
  Codes Want;
};

TEST_F(Crt, TextAfterAKeyDownThatMadeCodesIsDropped) {
  using enum PhysicalKey;
  const TextCase Cases[] = {
      {"plain letter", [] { Typed('a'); }, {'a'}},
      {"shifted letter", [] { Key(KeyA, ModShift); Text(U'A'); }, {'A'}},
      {"shifted digit", [] { Key(Digit1, ModShift); Text(U'!'); }, {'!'}},
      {"space", [] { Key(Space); Text(U' '); }, {' '}},
      {"accented letter", [] { Key(KeyE); Text(U'é'); }, {130}},
      {"text without a key-down", [] { Text(U'£'); }, {156}},
      {"Alt+X", [] { Key(KeyX, ModAlt); Text(U'x'); }, {0, 45}},
      {"keypad plus", [] { Key(NumpadAdd); Text(U'+'); }, {'+'}},
      {"keypad minus", [] { Key(NumpadSubtract); Text(U'-'); }, {'-'}},
      {"Ctrl+C", [] { Key(KeyC, ModCtrl); Text(U'c'); }, {3}},
      {"Alt+X then a letter", [] { Key(KeyX, ModAlt); Text(U'x'); Typed('b'); }, {0, 45, 'b'}},
      {"two Alt keys", [] { Key(KeyX, ModAlt); Key(KeyD, ModAlt); Text(U'd'); }, {0, 45, 0, 32}},
      {"Alt+X, text, more text", [] { Key(KeyX, ModAlt); Text(U'x'); Text(U'y'); }, {0, 45, 'y'}},
      {"control character as text", [] { Key(None); Text(U'\x1b'); }, {}},
      {"character outside the code page", [] { Key(None); Text(U'€'); }, {}},
  };
  for (const TextCase& C : Cases) {
    StartConsole();
    C.Events();
    EXPECT_EQ(Drain(), C.Want) << C.Name;
  }
}

// Delay keeps taking keys while it waits.
TEST_F(Crt, KeysArrivingDuringDelayWait) {
  Feed.Pending.push_back([](const HostEventSink&) {
    Feed.Pending.push_back([](const HostEventSink& S) {
      S.KeyDown(PhysicalKey::F3, 0);
    });
  });
  const uint64_t Start = Session.Now();
  Delay(50);
  EXPECT_GE(Session.Now(), Start + 50);
  EXPECT_EQ(Drain(), (Codes{0, 61}));
}

// The pause ends on its deadline to the microsecond, however the clock and the
// host's sleeps fall: never before it, and no later than the sleep that crosses it.
// A clock in microseconds whose every sleep takes just what was asked, except the
// next EarlyWakes sleeps, which input ends after 10 us.
uint64_t ExactNow = 0;
int EarlyWakes = 0, Polls = 0;
const HostInterface ExactClockHost = StubHost{
    .Name = "exact-clock",
    .PollEvents = [](const HostEventSink&) { ++Polls; },
    .TicksUs = [] { return ExactNow; },
    .SleepUs =
        [](uint32_t Microseconds) {
          const bool Early = EarlyWakes > 0 && Microseconds > 10;
          EarlyWakes -= Early ? 1 : 0;
          ExactNow += Early ? 10 : Microseconds;
        },
};

TEST(CrtClock, DelayEndsOnItsDeadlineInMicroseconds) {
  struct Case {
    uint64_t Start;
    uint16_t Ms;
  };
  UseHost(ExactClockHost);  // every other test chooses its own host
  for (const Case C : {Case{0, 100}, Case{999, 100}, Case{123'456, 1}, Case{7, 65535}}) {
    ExactNow = C.Start;
    Delay(C.Ms);
    EXPECT_EQ(ExactNow, C.Start + uint64_t{C.Ms} * 1000) << "from " << C.Start << " us, " << C.Ms << " ms";
  }
}

// A pause that ends on time passes over no events: what arrived waits for the next
// key check. One that input woke takes the input, or the host would wake at once again.
TEST(CrtClock, DelayPollsOnlyWhenInputWakesIt) {
  UseHost(ExactClockHost);
  for (const int Wakes : {0, 1, 3}) {
    ExactNow = 5'000;
    EarlyWakes = Wakes;
    Polls = 0;
    Delay(100);
    EXPECT_EQ(ExactNow, 105'000u) << Wakes << " early wake-ups";
    EXPECT_EQ(Polls, Wakes) << Wakes << " early wake-ups";
  }
}

// The headless backend runs the same code under the whole program: the break key
// there ends the run with 255 and "^C" on the console.
TEST(CrtHeadless, BreakEndsTheProgramWith255) {
  HeadlessConfig Config;
  Config.KeepFrames = false;
  Config.Script = {{200, HeadlessEvent::Kind::Break}};
  Config.TimeLimit = 10'000;  // should the break go unnoticed
  const HeadlessRun Run = RunHeadless(Config);
  EXPECT_EQ(Run.ExitCode, 255);
  EXPECT_EQ(Run.Console, "^C\r\n");
}

}  // namespace
