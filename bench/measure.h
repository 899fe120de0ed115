// SPDX-License-Identifier: MIT
// Clocks, peak memory and summary figures shared by the benchmark programs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace bench {

inline uint64_t ClockNs(clockid_t Clock) {
  timespec T{};
  clock_gettime(Clock, &T);
  return static_cast<uint64_t>(T.tv_sec) * 1000000000u + static_cast<uint64_t>(T.tv_nsec);
}
inline uint64_t NowNs() { return ClockNs(CLOCK_MONOTONIC); }

// Frames a harness runs: VELMORA_BENCH_FRAMES, or 200.
inline int FrameCount() {
  const char* Given = std::getenv("VELMORA_BENCH_FRAMES");
  const int Count = Given && *Given ? std::atoi(Given) : 200;
  return Count > 1 ? Count : 200;
}

// The runner takes CLOCK_MONOTONIC just before it starts the process and passes it
// here, so start-up includes loading the shared libraries. Run by hand, the
// earliest time this process can see stands in.
inline uint64_t ProcessStartNs() {
  static const uint64_t Start = [] {
    if (const char* Given = std::getenv("VELMORA_BENCH_T0_NS"); Given && *Given) {
      return static_cast<uint64_t>(std::strtoull(Given, nullptr, 10));
    }
    return NowNs();
  }();
  return Start;
}

// VmHWM from /proc/self/status, in KiB; 0 when it cannot be read.
inline long PeakRssKb() {
  FILE* Status = std::fopen("/proc/self/status", "r");
  if (!Status) return 0;
  char Line[256];
  long Kb = 0;
  while (std::fgets(Line, sizeof Line, Status)) {
    if (std::strncmp(Line, "VmHWM:", 6) == 0) Kb = std::strtol(Line + 6, nullptr, 10);
  }
  std::fclose(Status);
  return Kb;
}

// Nearest-rank percentile: the smallest value with at least P% of the values at or below it.
inline double Percentile(std::vector<double> Values, double P) {
  if (Values.empty()) return NAN;
  std::sort(Values.begin(), Values.end());
  const auto Rank = static_cast<std::size_t>(std::ceil(P / 100.0 * static_cast<double>(Values.size())));
  return Values[std::clamp<std::size_t>(Rank, 1, Values.size()) - 1];
}

inline double Mean(const std::vector<double>& Values) {
  if (Values.empty()) return NAN;
  double Sum = 0;
  for (const double V : Values) Sum += V;
  return Sum / static_cast<double>(Values.size());
}

// Differences of successive frames' time stamps, in milliseconds, from the second
// frame on: the first is start-up's, a present of the whole window (tens of
// milliseconds at 4x) that would shorten the first period by as much.
inline std::vector<double> PeriodsMs(const std::vector<uint64_t>& StampsNs) {
  std::vector<double> Out;
  for (std::size_t I = 2; I < StampsNs.size(); ++I) {
    Out.push_back(static_cast<double>(StampsNs[I] - StampsNs[I - 1]) / 1e6);
  }
  return Out;
}

// One JSON object on one line, written field by field.
class JsonLine {
 public:
  explicit JsonLine(FILE* Out) : Out_(Out) { std::fputc('{', Out_); }
  JsonLine& Num(const char* Key, double Value) {
    Sep();
    if (std::isfinite(Value)) {
      std::fprintf(Out_, "\"%s\": %.6g", Key, Value);
    } else {
      std::fprintf(Out_, "\"%s\": null", Key);
    }
    return *this;
  }
  JsonLine& Str(const char* Key, const char* Value) {
    Sep();
    std::fprintf(Out_, "\"%s\": \"", Key);
    for (const char* C = Value; *C; ++C) {
      if (*C == '"' || *C == '\\') std::fputc('\\', Out_);
      if (static_cast<unsigned char>(*C) >= 0x20) std::fputc(*C, Out_);
    }
    std::fputc('"', Out_);
    return *this;
  }
  ~JsonLine() {
    std::fputs("}\n", Out_);
    std::fflush(Out_);
  }

 private:
  void Sep() {
    if (!First_) std::fputs(", ", Out_);
    First_ = false;
  }
  FILE* Out_;
  bool First_ = true;
};

}  // namespace bench
