// SPDX-License-Identifier: MIT
// The console's key handling driven by a host whose events come from the input. Each
// byte starts an operation; op = byte & 7, bytes past the end read as 0:
//   0  key-down: next byte % (PhysicalKey::Count + 2) is the key (None and two values
//      no backend sends included), byte >> 3 the modifiers (two bits no key knows)
//   1  character, by (byte >> 3) & 3: 0 next byte as a code point, 1 the Unicode of
//      next byte as a code page 437 code, 2 the next 2 bytes, 3 the next 4 (little-endian)
//   2  key-down as in 0, then the next byte as its character (how hosts send typing)
//   3  close button
//   4  break key when (byte >> 3) % 4 == 0, else KeyPressed
//   5  KeyPressed
//   6, 7  ReadKey
// Events wait until the console next polls. When ReadKey has to wait, the events that
// follow in the input arrive during the wait; with none left it would wait forever,
// which ends that call and the input goes on.
//
// A model of the documented behaviour predicts every answer: a key-down that yields
// codes queues them and drops the text it causes; text is queued as its code page 437
// code; the queue holds 15 keys and drops more; a close discards what waits and queues
// ESC; a pending break makes KeyPressed true and ends the next ReadKey with "^C" and 255.
// max_len: 2048, a long session (fuzz/run.sh reads this line)
#include <deque>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/crt.h"
#include "platform/host.h"
#include "platform/keys.h"
#include "support/stub_host.h"

namespace {

constexpr int KeyValues = static_cast<int>(PhysicalKey::Count) + 2;

struct HostExit {
  int Code;
};
struct WouldWaitForever {};

struct Event {
  enum class Kind { Key, Character, Break, Close } What;
  PhysicalKey Key;
  uint8_t Modifiers;
  char32_t Character;
};

struct Model {
  std::deque<PcKey> Queue;
  bool ExtendedWaiting = false;
  uint8_t Extended = 0;
  bool BreakPending = false;
  bool DropText = false;
  // The key-down text follows, for a character that is no key of its own.
  PhysicalKey LastKey = PhysicalKey::None;
  uint8_t LastModifiers = 0;

  void Push(PcKey Key) {
    // A full queue drops the key, but ESC takes the newest waiting key's place.
    if (Queue.size() == KeyQueueCapacity && Key.Code == 27) Queue.pop_back();
    if (Queue.size() < KeyQueueCapacity) Queue.push_back(Key);
  }
  bool Pressed() const { return BreakPending || ExtendedWaiting || !Queue.empty(); }
  uint8_t Pop() {
    if (ExtendedWaiting) {
      ExtendedWaiting = false;
      return Extended;
    }
    FUZZ_CHECK(!Queue.empty());
    const PcKey Key = Queue.front();
    Queue.pop_front();
    if (Key.Code == 0) {
      ExtendedWaiting = true;
      Extended = Key.Extended;
    }
    return Key.Code;
  }
};

struct Run {
  const uint8_t* Data = nullptr;
  std::size_t Size = 0, At = 0;
  std::vector<Event> Pending;
  Model Expect;
  std::string Console;
  long CodesOffered = 0, CodesRead = 0;
  bool PressedAndNothingSince = false;  // KeyPressed said true and no event came since
  bool ZeroRead = false;                // the last ReadKey gave the first of two codes
  bool CloseSinceZero = false;
};

Run R;

uint8_t Next() { return R.At < R.Size ? R.Data[R.At++] : 0; }

bool IsEvent(uint8_t Byte) {
  const int Op = Byte & 7;
  return Op <= 3 || (Op == 4 && (Byte >> 3) % 4 == 0);
}

PhysicalKey KeyFrom(uint8_t Byte) { return static_cast<PhysicalKey>(Byte % KeyValues); }

// Reads one event operation; the caller has checked IsEvent.
void ParseEvent() {
  const uint8_t Byte = Next();
  const auto Modifiers = static_cast<uint8_t>(Byte >> 3);
  switch (Byte & 7) {
    case 0: R.Pending.push_back({Event::Kind::Key, KeyFrom(Next()), Modifiers, 0}); break;
    case 1: {
      char32_t C = 0;
      switch (Modifiers & 3) {
        case 0: C = Next(); break;
        case 1: C = Cp437ToUnicode(Next()); break;
        case 2: C = Next(); C |= char32_t(Next()) << 8; break;
        default:
          for (int I = 0; I < 4; ++I) C |= char32_t(Next()) << (8 * I);
      }
      R.Pending.push_back({Event::Kind::Character, PhysicalKey::None, 0, C});
      break;
    }
    case 2: {
      const PhysicalKey Key = KeyFrom(Next());
      R.Pending.push_back({Event::Kind::Key, Key, Modifiers, 0});
      R.Pending.push_back({Event::Kind::Character, PhysicalKey::None, 0, Next()});
      break;
    }
    case 3: R.Pending.push_back({Event::Kind::Close, PhysicalKey::None, 0, 0}); break;
    default: R.Pending.push_back({Event::Kind::Break, PhysicalKey::None, 0, 0}); break;
  }
  R.PressedAndNothingSince = false;
}

void CheckTranslations(PhysicalKey Key, uint8_t Modifiers, bool Made, PcKey Codes) {
  if (Made && Codes.Code == 0) FUZZ_CHECK(Codes.Extended != 0);
  const auto Index = static_cast<int>(Key);
  const bool Real = Index > 0 && Key < PhysicalKey::Count;
  FUZZ_CHECK(PhysicalKeyFromName(PhysicalKeyName(Key)) == (Real ? Key : PhysicalKey::None));
  if (!Real) FUZZ_CHECK(!Made);
  // Only Shift, Ctrl, Alt and NumLock count.
  PcKey Again{};
  const bool MadeAgain = TranslateKeyDown(Key, Modifiers & (ModShift | ModCtrl | ModAlt | ModNumLock), Again);
  FUZZ_CHECK(MadeAgain == Made);
  if (Made) FUZZ_CHECK(Again.Code == Codes.Code && Again.Extended == Codes.Extended);
}

// Delivers the waiting events to the console and to the model alike.
void PollEvents(const HostEventSink& Sink) {
  for (const Event& E : R.Pending) {
    Model& M = R.Expect;
    switch (E.What) {
      case Event::Kind::Key: {
        PcKey Codes{};
        const bool Made = TranslateKeyDown(E.Key, E.Modifiers, Codes);
        CheckTranslations(E.Key, E.Modifiers, Made, Codes);
        M.DropText = Made;
        M.LastKey = E.Key;
        M.LastModifiers = E.Modifiers;
        if (Made) {
          M.Push(Codes);
          R.CodesOffered += Codes.Code == 0 ? 2 : 1;
        }
        Sink.KeyDown(E.Key, E.Modifiers);
        break;
      }
      case Event::Kind::Character: {
        uint8_t Code = 0;
        if (TranslateCharacter(E.Character, Code)) {
          FUZZ_CHECK(Code >= 0x20 && Code != 0x7F && Cp437ToUnicode(Code) == E.Character);
        }
        // A letter of another script may still give its key's code.
        const bool Known = TranslateTyped(E.Character, M.LastKey, M.LastModifiers, Code);
        if (Known) {
          FUZZ_CHECK(Code >= 0x20 && Code != 0x7F);
          ++R.CodesOffered;
        }
        if (M.DropText) {
          M.DropText = false;
        } else if (Known) {
          M.Push({Code, 0});
        }
        Sink.Character(E.Character);
        break;
      }
      case Event::Kind::Break:
        M.BreakPending = true;
        Sink.Break();
        break;
      case Event::Kind::Close:
        M.Queue.clear();
        M.ExtendedWaiting = false;
        M.Push({27, 0});
        ++R.CodesOffered;
        R.CloseSinceZero = true;
        Sink.CloseRequested();
        break;
    }
  }
  R.Pending.clear();
}

void Sleep(uint32_t) {
  // Only ReadKey sleeps here, and only when nothing is waiting.
  FUZZ_CHECK(!R.PressedAndNothingSince);
  FUZZ_CHECK(!R.Expect.Pressed());
  if (R.At >= R.Size || !IsEvent(R.Data[R.At])) throw WouldWaitForever{};
  while (R.At < R.Size && IsEvent(R.Data[R.At])) ParseEvent();
}

// No display: the console's keys only.
const HostInterface FuzzHost = StubHost{
    .Name = "fuzz",
    .Detect = [] { return false; },
    .OpenScreen = [](int, int, const char*) { return ScreenOpening::Refused; },
    .PollEvents = PollEvents,
    .SleepUs = Sleep,
    .ConsoleWrite = [](const char* Bytes, std::size_t Length) { R.Console.append(Bytes, Length); },
    .Exit = [](int Code) { throw HostExit{Code}; }};

void CallKeyPressed() {
  const bool Pressed = KeyPressed();
  FUZZ_CHECK(Pressed == R.Expect.Pressed());
  R.PressedAndNothingSince = Pressed;
}

// False when the run is over (a break ended it).
bool CallReadKey() {
  uint8_t Code = 0;
  try {
    Code = ReadKey();
  } catch (const HostExit& Exit) {
    FUZZ_CHECK(Exit.Code == 255 && R.Expect.BreakPending);
    FUZZ_CHECK(R.Console == "^C\r\n");
    return false;
  } catch (const WouldWaitForever&) {
    FUZZ_CHECK(!R.Expect.Pressed());
    return true;
  }
  FUZZ_CHECK(!R.Expect.BreakPending);
  FUZZ_CHECK(Code == R.Expect.Pop());
  FUZZ_CHECK(++R.CodesRead <= R.CodesOffered);
  // The second of two codes is never 0, unless a close came between and replaced it.
  if (R.ZeroRead && !R.CloseSinceZero) FUZZ_CHECK(Code != 0);
  R.ZeroRead = Code == 0;
  R.CloseSinceZero = false;
  R.PressedAndNothingSince = false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseHost(FuzzHost);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  R = Run{};
  R.Data = Data;
  R.Size = Size;
  StartConsole();
  while (R.At < R.Size) {
    const uint8_t Byte = R.Data[R.At];
    if (IsEvent(Byte)) {
      ParseEvent();
      continue;
    }
    ++R.At;
    if ((Byte & 7) <= 5) {
      CallKeyPressed();
    } else if (!CallReadKey()) {
      break;
    }
  }
  FUZZ_CHECK(R.Console.empty() || R.Console == "^C\r\n");
  return 0;
}
