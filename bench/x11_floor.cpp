// SPDX-License-Identifier: MIT
// The least program that shows the moving star in a window: plain Xlib and a shared
// memory image, no SDL. It keeps a 640x480 frame of colour indices, erases and draws
// the star every 100 ms and, for each row its lines touched, converts that row's
// span (scaled by the whole factor the screen allows) and puts it. Nothing compares
// frames: it knows what it drew. The last put of a frame asks for the server's
// completion event, which the next frame waits for before it writes the image
// again, so no frame waits on a round trip. Paced by one absolute sleep a frame.
//
//   velmora_bench_x11_floor [moving]   without "moving" it shows the star and then
//                                      sleeps until the server sends it something.
//
// It runs until it is killed, writes "shown" on standard output once the first frame
// is on the screen, and measures nothing itself: the bench reads its CPU from outside.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int Width = 640, Height = 480;
constexpr long PeriodNs = 100'000'000;

constexpr uint8_t Palette[16][3] = {{0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                    {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                    {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

uint8_t Frame[Height][Width];
// Per row, the columns drawn since the last put (First > Last: none).
int First[Height], Last[Height];

void Plot(int X, int Y, uint8_t Colour) {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return;
  Frame[Y][X] = Colour;
  First[Y] = std::min(First[Y], X);
  Last[Y] = std::max(Last[Y], X);
}

void Line(int X0, int Y0, int X1, int Y1, uint8_t Colour) {
  const int DX = std::abs(X1 - X0), DY = -std::abs(Y1 - Y0);
  const int SX = X0 < X1 ? 1 : -1, SY = Y0 < Y1 ? 1 : -1;
  for (int Error = DX + DY;;) {
    Plot(X0, Y0, Colour);
    if (X0 == X1 && Y0 == Y1) return;
    const int Twice = 2 * Error;
    if (Twice >= DY) Error += DY, X0 += SX;
    if (Twice <= DX) Error += DX, Y0 += SY;
  }
}

// The program's star, spun and drifted as the keys f and r do.
struct Star {
  double CenterX = 0, Angle = 0, Spin = 0, DX = 0;

  void Advance() {
    Angle += Spin;
    CenterX += DX;
    if (CenterX > 1.0 || CenterX < -1.0) {
      DX = -DX;
      CenterX += DX;
    }
  }
  void Draw(uint8_t Colour) const {
    int X[6], Y[6];
    for (int I = 0; I < 6; ++I) {
      const double A = Angle + I * 2.5132741228718345908;
      X[I] = static_cast<int>((std::cos(A) * 0.6 + CenterX + 1.0) * (Width - 1) / 2);
      Y[I] = static_cast<int>((std::sin(A) * 0.6 + 1.0) * (Height - 1) / 2);
    }
    for (int I = 0; I < 5; ++I) Line(X[I], Y[I], X[I + 1], Y[I + 1], Colour);
  }
};

}  // namespace

int main(int Argc, char** Argv) {
  const bool Moving = Argc > 1 && std::strcmp(Argv[1], "moving") == 0;
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  Display* Server = XOpenDisplay(nullptr);
  if (!Server || !XShmQueryExtension(Server)) {
    std::fprintf(stderr, "x11_floor: no X display with shared memory\n");
    return 1;
  }
  const int ScreenNo = DefaultScreen(Server);
  Visual* Kind = DefaultVisual(Server, ScreenNo);
  const int Bits = DefaultDepth(Server, ScreenNo);
  if (Kind->c_class != TrueColor || Bits < 24) {
    std::fprintf(stderr, "x11_floor: needs a 24-bit TrueColor screen\n");
    return 1;
  }
  const int S = std::max(1, std::min(DisplayWidth(Server, ScreenNo) / Width, DisplayHeight(Server, ScreenNo) / Height));
  const int W = Width * S, H = Height * S;
  const ::Window Shown = XCreateSimpleWindow(Server, RootWindow(Server, ScreenNo), 0, 0, static_cast<unsigned>(W),
                                             static_cast<unsigned>(H), 0, 0, BlackPixel(Server, ScreenNo));
  XStoreName(Server, Shown, "floor");
  XSelectInput(Server, Shown, StructureNotifyMask);
  XMapWindow(Server, Shown);
  for (XEvent Event; XNextEvent(Server, &Event), Event.type != MapNotify;) {
  }
  const GC Context = XCreateGC(Server, Shown, 0, nullptr);

  XShmSegmentInfo Segment{};
  XImage* Image = XShmCreateImage(Server, Kind, static_cast<unsigned>(Bits), ZPixmap, nullptr, &Segment,
                                  static_cast<unsigned>(W), static_cast<unsigned>(H));
  if (!Image || Image->bits_per_pixel != 32) {
    std::fprintf(stderr, "x11_floor: no 32-bit shared image\n");
    return 1;
  }
  Segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(Image->bytes_per_line) * H, IPC_CREAT | 0600);
  Segment.shmaddr = Image->data = static_cast<char*>(shmat(Segment.shmid, nullptr, 0));
  Segment.readOnly = False;
  if (Segment.shmid < 0 || Image->data == reinterpret_cast<char*>(-1) || !XShmAttach(Server, &Segment)) {
    std::fprintf(stderr, "x11_floor: no shared memory segment\n");
    return 1;
  }
  XSync(Server, False);
  shmctl(Segment.shmid, IPC_RMID, nullptr);  // gone with the last detach
  const int Completion = XShmGetEventBase(Server) + ShmCompletion;

  uint32_t Colors[16];
  for (int I = 0; I < 16; ++I) {
    Colors[I] = static_cast<uint32_t>(((Palette[I][0] * Kind->red_mask / 255) & Kind->red_mask) |
                                      ((Palette[I][1] * Kind->green_mask / 255) & Kind->green_mask) |
                                      ((Palette[I][2] * Kind->blue_mask / 255) & Kind->blue_mask));
  }

  // A title line where the program has its text, and the star; the first put is the whole frame.
  for (int X = 260; X < 380; ++X) Plot(X, 8, 14);
  Star Now;
  if (Moving) Now.Spin = 0.05, Now.DX = 0.025;
  Now.Draw(15);
  for (int Y = 0; Y < Height; ++Y) First[Y] = 0, Last[Y] = Width - 1;

  timespec Due{};
  clock_gettime(CLOCK_MONOTONIC, &Due);
  bool Pending = false;  // a put whose completion has not come yet
  for (bool FirstFrame = true;; FirstFrame = false) {
    while (Pending) {
      XEvent Event;
      XNextEvent(Server, &Event);
      Pending = Event.type != Completion;
    }
    int LastRow = -1;
    for (int Y = 0; Y < Height; ++Y) {
      if (First[Y] <= Last[Y]) LastRow = Y;
    }
    for (int Y = 0; Y <= LastRow; ++Y) {
      if (First[Y] > Last[Y]) continue;
      const int X0 = First[Y], Count = Last[Y] - First[Y] + 1;
      auto* Row = reinterpret_cast<char*>(Image->data) + static_cast<std::size_t>(Y) * S * Image->bytes_per_line;
      auto* Out = reinterpret_cast<uint32_t*>(Row) + X0 * S;
      for (int X = 0; X < Count; ++X) {
        const uint32_t Colour = Colors[Frame[Y][X0 + X]];
        for (int I = 0; I < S; ++I) *Out++ = Colour;
      }
      for (int I = 1; I < S; ++I) {
        std::memcpy(Row + static_cast<std::size_t>(I) * Image->bytes_per_line + static_cast<std::size_t>(X0) * S * 4,
                    Row + static_cast<std::size_t>(X0) * S * 4, static_cast<std::size_t>(Count) * S * 4);
      }
      XShmPutImage(Server, Shown, Context, Image, X0 * S, Y * S, X0 * S, Y * S, static_cast<unsigned>(Count * S),
                   static_cast<unsigned>(S), Y == LastRow);
      First[Y] = Width, Last[Y] = -1;
    }
    Pending = LastRow >= 0;
    XFlush(Server);
    if (FirstFrame) {
      // Once the server has the pixels: the bench's first frame.
      while (Pending) {
        XEvent Event;
        XNextEvent(Server, &Event);
        Pending = Event.type != Completion;
      }
      std::fputs("shown\n", stdout);
      std::fflush(stdout);
    }
    if (!Moving) {
      for (XEvent Event;;) XNextEvent(Server, &Event);
    }
    Due.tv_nsec += PeriodNs;
    if (Due.tv_nsec >= 1'000'000'000) Due.tv_nsec -= 1'000'000'000, ++Due.tv_sec;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &Due, nullptr) == EINTR) {
    }
    Now.Draw(0);
    Now.Advance();
    Now.Draw(15);
  }
}
