// SPDX-License-Identifier: MIT
// Input: keys and typed text, the pointer, game controllers (plugged in before or
// while running, read through the shared pad table), and the window's own events.
#include <SDL.h>

#include <cstring>

#include "hosts/sdl/host_sdl_internal.h"
#include "platform/capture.h"
#include "platform/host.h"
#include "platform/keys.h"
#include "platform/pad.h"
#include "platform/text_input.h"
#include "platform/window.h"

namespace {

// Drains SDL's event queue and turns it into calls on the sink, with SdlPollEvents as the single
// entry for input. A key press is translated by KeyOf and ModifiersOf, then goes to exactly one
// taker: break, capture, fullscreen or the sink. Controller events find their slot in the global
// Sdl record, change that slot's Reading and pass it whole to the shared pad table, where the
// slot's index is the source number. Exposes and resizes draw nothing here; they refit the picture
// and set RepaintPending. Controllers arrive only after SdlStartControllers, and
// SdlStopControllers returns the slots, pads and flags to their starting state.
struct ScancodeRow {
  SDL_Scancode Scancode;
  PhysicalKey Key;
};

// Letters and digits are contiguous in both; the rest is listed.
constexpr ScancodeRow ScancodeTable[] = {
    {SDL_SCANCODE_MINUS, PhysicalKey::Minus},
    {SDL_SCANCODE_EQUALS, PhysicalKey::Equal},
    {SDL_SCANCODE_ESCAPE, PhysicalKey::Escape},
    {SDL_SCANCODE_RETURN, PhysicalKey::Enter},
    {SDL_SCANCODE_BACKSPACE, PhysicalKey::Backspace},
    {SDL_SCANCODE_TAB, PhysicalKey::Tab},
    {SDL_SCANCODE_SPACE, PhysicalKey::Space},
    {SDL_SCANCODE_F1, PhysicalKey::F1},
    {SDL_SCANCODE_F2, PhysicalKey::F2},
    {SDL_SCANCODE_F3, PhysicalKey::F3},
    {SDL_SCANCODE_F4, PhysicalKey::F4},
    {SDL_SCANCODE_F5, PhysicalKey::F5},
    {SDL_SCANCODE_F6, PhysicalKey::F6},
    {SDL_SCANCODE_F7, PhysicalKey::F7},
    {SDL_SCANCODE_F8, PhysicalKey::F8},
    {SDL_SCANCODE_F9, PhysicalKey::F9},
    {SDL_SCANCODE_F10, PhysicalKey::F10},
    {SDL_SCANCODE_F11, PhysicalKey::F11},
    {SDL_SCANCODE_F12, PhysicalKey::F12},
    {SDL_SCANCODE_INSERT, PhysicalKey::Insert},
    {SDL_SCANCODE_DELETE, PhysicalKey::Delete},
    {SDL_SCANCODE_HOME, PhysicalKey::Home},
    {SDL_SCANCODE_END, PhysicalKey::End},
    {SDL_SCANCODE_PAGEUP, PhysicalKey::PageUp},
    {SDL_SCANCODE_PAGEDOWN, PhysicalKey::PageDown},
    {SDL_SCANCODE_UP, PhysicalKey::ArrowUp},
    {SDL_SCANCODE_DOWN, PhysicalKey::ArrowDown},
    {SDL_SCANCODE_LEFT, PhysicalKey::ArrowLeft},
    {SDL_SCANCODE_RIGHT, PhysicalKey::ArrowRight},
    {SDL_SCANCODE_KP_PLUS, PhysicalKey::NumpadAdd},
    {SDL_SCANCODE_KP_MINUS, PhysicalKey::NumpadSubtract},
    {SDL_SCANCODE_KP_ENTER, PhysicalKey::NumpadEnter},
    {SDL_SCANCODE_KP_0, PhysicalKey::Numpad0},
    {SDL_SCANCODE_KP_1, PhysicalKey::Numpad1},
    {SDL_SCANCODE_KP_2, PhysicalKey::Numpad2},
    {SDL_SCANCODE_KP_3, PhysicalKey::Numpad3},
    {SDL_SCANCODE_KP_4, PhysicalKey::Numpad4},
    {SDL_SCANCODE_KP_5, PhysicalKey::Numpad5},
    {SDL_SCANCODE_KP_6, PhysicalKey::Numpad6},
    {SDL_SCANCODE_KP_7, PhysicalKey::Numpad7},
    {SDL_SCANCODE_KP_8, PhysicalKey::Numpad8},
    {SDL_SCANCODE_KP_9, PhysicalKey::Numpad9},
    {SDL_SCANCODE_KP_PERIOD, PhysicalKey::NumpadDecimal},
    {SDL_SCANCODE_PRINTSCREEN, PhysicalKey::PrintScreen},
    {SDL_SCANCODE_PAUSE, PhysicalKey::Pause},
};

// Maps by offset, so PhysicalKey must keep KeyA to KeyZ and Digit1 to Digit9 consecutive:
// SDL_SCANCODE_C is A + 2 and becomes KeyA + 2.
PhysicalKey KeyOf(SDL_Scancode Code) {
  if (Code >= SDL_SCANCODE_A && Code <= SDL_SCANCODE_Z) {
    return static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::KeyA) + (Code - SDL_SCANCODE_A));
  }
  if (Code >= SDL_SCANCODE_1 && Code <= SDL_SCANCODE_9) {
    return static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::Digit1) + (Code - SDL_SCANCODE_1));
  }
  // SDL numbers 0 after 9, not before 1, so it falls outside the digit range above.
  if (Code == SDL_SCANCODE_0) return PhysicalKey::Digit0;
  for (const ScancodeRow& Row : ScancodeTable) {
    if (Row.Scancode == Code) return Row.Key;
  }
  // A key without a row is not dropped: SdlPollEvents still handles it, with None as its key.
  return PhysicalKey::None;
}

// The KMOD masks cover the left and right keys together, so either Shift gives ModShift. Caps Lock
// and the GUI keys have no counterpart here and are left out.
uint8_t ModifiersOf(uint16_t Mod) {
  uint8_t Out = 0;
  if (Mod & KMOD_SHIFT) Out |= ModShift;
  if (Mod & KMOD_CTRL) Out |= ModCtrl;
  if (Mod & KMOD_ALT) Out |= ModAlt;
  if (Mod & KMOD_NUM) Out |= ModNumLock;
  return Out;
}

void ToggleFullscreen() {
  // SDL_WINDOW_FULLSCREEN_DESKTOP includes the plain fullscreen bit, so a window in either kind of
  // fullscreen counts as full and goes back to windowed. Sdl.Window must not be null; the caller
  // checks it.
  const bool Full = SDL_GetWindowFlags(Sdl.Window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(Sdl.Window, Full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// SDL reports a Wayland compositor that went away as a request to quit. The
// connection's watch may be reporting it at the same moment: one line between them.
void OnQuit(const HostEventSink& Sink) {
  // SdlFailure does not return, so a lost compositor never reaches the sink as an ordinary close
  // request.
  if (Sdl.Wayland && WaylandConnectionLost()) SdlFailure("lost the connection to the display");
  Sink.CloseRequested();
}

// --- Game controllers ------------------------------------------------------------

struct ButtonRow {
  SDL_GameControllerButton Button;
  PadButton Pad;
};

// Buttons without a row, such as paddles or a touchpad click, match nothing in ControllerButton
// and are ignored.
constexpr ButtonRow ButtonTable[] = {
    {SDL_CONTROLLER_BUTTON_A, PadButton::South},
    {SDL_CONTROLLER_BUTTON_B, PadButton::East},
    {SDL_CONTROLLER_BUTTON_X, PadButton::West},
    {SDL_CONTROLLER_BUTTON_Y, PadButton::North},
    {SDL_CONTROLLER_BUTTON_BACK, PadButton::Back},
    {SDL_CONTROLLER_BUTTON_GUIDE, PadButton::Guide},
    {SDL_CONTROLLER_BUTTON_START, PadButton::Start},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PadButton::LeftStick},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PadButton::RightStick},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadButton::LeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadButton::RightShoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PadButton::DpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadButton::DpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadButton::DpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadButton::DpadRight},
};

struct AxisRow {
  SDL_GameControllerAxis Axis;
  PadAxis Pad;
};

// Only the left stick is read; events from the right stick and the triggers find no row.
constexpr AxisRow AxisTable[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, PadAxis::LeftX},
    {SDL_CONTROLLER_AXIS_LEFTY, PadAxis::LeftY},
};

// The Handle test is needed because a free slot has Id 0, which is also a valid SDL instance id.
// The result points into Sdl.Controllers, so callers can subtract the array's start to get the pad
// source: the third slot gives 2.
ControllerSlot* ControllerOf(SDL_JoystickID Id) {
  for (ControllerSlot& Slot : Sdl.Controllers) {
    if (Slot.Handle && Slot.Id == Id) return &Slot;
  }
  return nullptr;
}

// DeviceIndex is a place in SDL's current device list and shifts as devices come and go, so an
// already open controller is recognised by its instance id. With every slot taken nothing is
// opened, and CloseController tries again when one is freed.
void OpenController(int DeviceIndex) {
  if (ControllerOf(SDL_JoystickGetDeviceInstanceID(DeviceIndex))) return;
  for (ControllerSlot& Slot : Sdl.Controllers) {
    if (Slot.Handle) continue;
    SDL_GameController* Handle = SDL_GameControllerOpen(DeviceIndex);
    // The slot is written only after a successful open, so a failure leaves it free.
    if (!Handle) return;
    Slot = ControllerSlot{};
    Slot.Handle = Handle;
    Slot.Id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(Handle));
    return;
  }
}

// Unplugged: whatever it held is let go, and nothing more comes of it; a controller
// that waited for a free slot takes its place.
void CloseController(SDL_JoystickID Id) {
  ControllerSlot* Slot = ControllerOf(Id);
  if (!Slot) return;
  SDL_GameControllerClose(Slot->Handle);
  ReleasePad(Sdl.Pads, static_cast<int>(Slot - Sdl.Controllers));
  *Slot = ControllerSlot{};
  for (int Index = 0; Index < SDL_NumJoysticks(); ++Index) {
    // The device that just left is skipped in case SDL still lists it, as are joysticks without a
    // controller mapping.
    if (SDL_JoystickGetDeviceInstanceID(Index) == Id || !SDL_IsGameController(Index)) continue;
    if (!ControllerOf(SDL_JoystickGetDeviceInstanceID(Index))) {
      OpenController(Index);
      return;
    }
  }
}

// An event tells of one button, so Reading gathers them: A then Start leaves both bits set, and
// releasing A clears only its own.
void ControllerButton(const SDL_ControllerButtonEvent& Event, const HostEventSink& Sink) {
  ControllerSlot* Slot = ControllerOf(Event.which);
  if (!Slot) return;
  for (const ButtonRow& Row : ButtonTable) {
    if (Row.Button != Event.button) continue;
    if (Event.state == SDL_PRESSED) {
      Slot->Reading.Buttons |= PadBit(Row.Pad);
    } else {
      Slot->Reading.Buttons &= ~PadBit(Row.Pad);
    }
    // Each event on its own, so a press and its release in one poll still count.
    UpdatePad(Sdl.Pads, static_cast<int>(Slot - Sdl.Controllers), Slot->Reading, SDL_GetTicks64(), Sink);
  }
}

void ControllerAxis(const SDL_ControllerAxisEvent& Event, const HostEventSink& Sink) {
  ControllerSlot* Slot = ControllerOf(Event.which);
  if (!Slot) return;
  for (const AxisRow& Row : AxisTable) {
    if (Row.Axis != Event.axis) continue;
    // The raw SDL value, -32768 to 32767, is stored without a dead zone; the other axis keeps its
    // last value and is sent along with it.
    Slot->Reading.Axes[static_cast<int>(Row.Pad)] = Event.value;
    UpdatePad(Sdl.Pads, static_cast<int>(Slot - Sdl.Controllers), Slot->Reading, SDL_GetTicks64(), Sink);
  }
}

// A held button sends no further SDL events, so this runs on every poll, on the same clock that
// UpdatePad is given.
void RepeatControllers(const HostEventSink& Sink) { RepeatPads(Sdl.Pads, SDL_GetTicks64(), Sink); }

}  // namespace

void SdlPollEvents(const HostEventSink& Sink) {
  // This does not come through SDL's queue, so it is asked for separately; it answers true once,
  // giving one close request.
  if (TakeX11WindowDestroyed()) Sink.CloseRequested();
  SDL_Event Event;
  while (SDL_PollEvent(&Event)) {
    switch (Event.type) {
      case SDL_QUIT: OnQuit(Sink); break;
      // For an added device, which is a device index; for a removed one, below, it is an instance
      // id.
      case SDL_CONTROLLERDEVICEADDED: OpenController(Event.cdevice.which); break;
      case SDL_CONTROLLERDEVICEREMOVED: CloseController(Event.cdevice.which); break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: ControllerButton(Event.cbutton, Sink); break;
      case SDL_CONTROLLERAXISMOTION: ControllerAxis(Event.caxis, Sink); break;
      case SDL_MOUSEMOTION:
        Sdl.CursorMovedAt = SDL_GetTicks64();
        SdlShowCursor(true);
        break;
      case SDL_KEYDOWN: {
        const uint8_t Mods = ModifiersOf(Event.key.keysym.mod);
        const SDL_Scancode Code = Event.key.keysym.scancode;
        // The order of these tests decides who gets a key: Ctrl+Pause first, then captures, then
        // the fullscreen toggle, and the sink only for what is left.
        const CaptureKey Capture = CaptureKeyOf(KeyOf(Code), Mods);
        if (Code == SDL_SCANCODE_PAUSE && (Mods & ModCtrl)) {
          Sink.Break();
        } else if (Capture != CaptureKey::None) {
          // Repeats are swallowed here rather than passed on, so holding a capture key runs it
          // once. Ordinary keys do send their repeats to the sink.
          if (!Event.key.repeat) SdlCaptureKey(Capture);
        } else if (TogglesFullscreen(KeyOf(Code), Mods)) {
          if (!Event.key.repeat && Sdl.Window) ToggleFullscreen();
        } else {
          Sink.KeyDown(KeyOf(Event.key.keysym.scancode), Mods);
        }
        break;
      }
      case SDL_TEXTINPUT:
        // Alt+Enter belongs to the window; the text it may leave behind too.
        if (!(SDL_GetModState() & KMOD_ALT)) DeliverUtf8(Event.text.text, std::strlen(Event.text.text), Sink);
        break;
      case SDL_SYSWMEVENT:
        if (NoteX11Event(Event.syswm.msg)) {
          SdlFitPicture();
          // Null pixels mean no frame has been shown yet, so there is nothing to repaint.
          Sdl.RepaintPending = Sdl.Shown.Pixels() != nullptr;
        }
        break;
      case SDL_WINDOWEVENT:
        if (Event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            Event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          SdlFitPicture();
          // Only a flag is set, so several exposes in one poll cost one repaint.
          Sdl.RepaintPending = Sdl.Shown.Pixels() != nullptr;
        }
        break;
      default: break;
    }
  }
  // After the queue is empty, so a release read in this poll is already in the pad table.
  RepeatControllers(Sink);
}

// A machine without the subsystem (no joystick support) just has none.
void SdlStartControllers() {
  // Set whether or not the start succeeds, so a failed attempt can be told from one not yet made.
  Sdl.ControllersTried = true;
  Sdl.ControllersReady = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

// The handles are closed before the subsystem quits, as they are not valid after it. A second call
// does no harm: the slots are empty and ControllersReady is false.
void SdlStopControllers() {
  for (ControllerSlot& Slot : Sdl.Controllers) {
    if (Slot.Handle) SDL_GameControllerClose(Slot.Handle);
    Slot = ControllerSlot{};
  }
  Sdl.Pads = PadGroup{};
  if (Sdl.ControllersReady) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  Sdl.ControllersReady = false;
  Sdl.ControllersTried = false;
}

// Called for every pointer motion, so it reaches SDL only on a change. That relies on CursorShown
// matching the real cursor.
void SdlShowCursor(bool Shown) {
  if (Shown == Sdl.CursorShown) return;
  SDL_ShowCursor(Shown ? SDL_ENABLE : SDL_DISABLE);
  Sdl.CursorShown = Shown;
}
