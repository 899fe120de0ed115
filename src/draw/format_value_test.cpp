// SPDX-License-Identifier: MIT
#include "draw/format_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "draw/format_value_reference.h"

// Counts every allocation in the process so the no-allocation promise can be checked.
namespace {
std::size_t AllocationCount = 0;
}  // namespace

// Every form is replaced, so no memory from the library's own operators ever comes
// back through these (GoogleTest allocates with the nothrow forms). Kept out of
// line: once inlined, the compiler pairs malloc with delete and warns.
namespace {
// Over-aligned blocks keep malloc's own pointer just before them (MinGW has no
// posix_memalign), so only the aligned forms of delete undo them.
void* Allocate(std::size_t Size, std::size_t Alignment = 0) noexcept {
  ++AllocationCount;
  if (Size == 0) Size = 1;
  if (Alignment <= alignof(std::max_align_t)) return std::malloc(Size);
  if (Size > SIZE_MAX - Alignment - sizeof(void*)) return nullptr;
  auto* Raw = static_cast<char*>(std::malloc(Size + Alignment + sizeof(void*)));
  if (!Raw) return nullptr;
  const std::uintptr_t Start = reinterpret_cast<std::uintptr_t>(Raw + sizeof(void*));
  auto* Aligned = Raw + sizeof(void*) + (Alignment - Start % Alignment) % Alignment;
  std::memcpy(Aligned - sizeof(void*), &Raw, sizeof Raw);
  return Aligned;
}
void* AllocateOrThrow(std::size_t Size, std::size_t Alignment = 0) {
  if (void* Memory = Allocate(Size, Alignment)) return Memory;
  throw std::bad_alloc();
}
void Free(void* Memory, std::size_t Alignment = 0) noexcept {
  if (Memory && Alignment > alignof(std::max_align_t)) {
    std::memcpy(&Memory, static_cast<char*>(Memory) - sizeof(void*), sizeof Memory);
  }
  std::free(Memory);
}
std::size_t Bytes(std::align_val_t Alignment) { return static_cast<std::size_t>(Alignment); }
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t Size) { return AllocateOrThrow(Size); }
[[gnu::noinline]] void* operator new[](std::size_t Size) { return AllocateOrThrow(Size); }
[[gnu::noinline]] void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
[[gnu::noinline]] void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
[[gnu::noinline]] void* operator new(std::size_t Size, std::align_val_t A) { return AllocateOrThrow(Size, Bytes(A)); }
[[gnu::noinline]] void* operator new[](std::size_t Size, std::align_val_t A) { return AllocateOrThrow(Size, Bytes(A)); }
[[gnu::noinline]] void* operator new(std::size_t Size, std::align_val_t A, const std::nothrow_t&) noexcept {
  return Allocate(Size, Bytes(A));
}
[[gnu::noinline]] void* operator new[](std::size_t Size, std::align_val_t A, const std::nothrow_t&) noexcept {
  return Allocate(Size, Bytes(A));
}
[[gnu::noinline]] void operator delete(void* Memory) noexcept { Free(Memory); }
[[gnu::noinline]] void operator delete[](void* Memory) noexcept { Free(Memory); }
[[gnu::noinline]] void operator delete(void* Memory, std::size_t) noexcept { Free(Memory); }
[[gnu::noinline]] void operator delete[](void* Memory, std::size_t) noexcept { Free(Memory); }
[[gnu::noinline]] void operator delete(void* Memory, const std::nothrow_t&) noexcept { Free(Memory); }
[[gnu::noinline]] void operator delete[](void* Memory, const std::nothrow_t&) noexcept { Free(Memory); }
[[gnu::noinline]] void operator delete(void* Memory, std::align_val_t A) noexcept { Free(Memory, Bytes(A)); }
[[gnu::noinline]] void operator delete[](void* Memory, std::align_val_t A) noexcept { Free(Memory, Bytes(A)); }
[[gnu::noinline]] void operator delete(void* Memory, std::size_t, std::align_val_t A) noexcept {
  Free(Memory, Bytes(A));
}
[[gnu::noinline]] void operator delete[](void* Memory, std::size_t, std::align_val_t A) noexcept {
  Free(Memory, Bytes(A));
}
[[gnu::noinline]] void operator delete(void* Memory, std::align_val_t A, const std::nothrow_t&) noexcept {
  Free(Memory, Bytes(A));
}
[[gnu::noinline]] void operator delete[](void* Memory, std::align_val_t A, const std::nothrow_t&) noexcept {
  Free(Memory, Bytes(A));
}

namespace {

std::string Format(double Value) {
  ValueText Buffer;
  const std::string_view Text = FormatValue(Value, Buffer);
  EXPECT_EQ(Text.size(), Buffer.Length);
  EXPECT_EQ(Buffer.Chars[Buffer.Length], '\0');
  return std::string(Text);
}

struct Case {
  double Value;
  std::string Expected;
};

TEST(FormatValue, KnownValues) {
  const double Max = std::numeric_limits<double>::max();
  const double Tiny = std::numeric_limits<double>::denorm_min();
  const std::vector<Case> Cases = {
      {0.0, "0.000"},
      {-0.0, "0.000"},
      {0.6, "0.600"},
      {0.05, "0.050"},
      {-0.025, "-0.025"},
      {0.0625, "0.063"},  // exactly half: away from zero, unlike printf
      {-0.0625, "-0.063"},
      {-0.0004, "-0.000"},
      {0.0006, "0.001"},
      {-1.234567, "-1.235"},
      {9.9996, "10.000"},
      {12.5, "12.500"},
      {999.9996, "1000.000"},
      {1.0005, "1.000"},  // stored just below the half
      {-1.0005, "-1.000"},
      {2.0005, "2.001"},  // stored just above the half
      {-2.0005, "-2.001"},
      {0.0015, "0.002"},
      {-0.0015, "-0.002"},
      {1e8, "100000000.000"},
      {std::nextafter(1e8, 0.0), "100000000.000"},
      {99999999.9995, "100000000.000"},
      {123456789.987654, "123456789.990"},
      {1e9 + 0.5, "1000000000.500"},
      {1e15, "1000000000000000.000"},
      {-1e15, "-1000000000000000.000"},
      {1e300, "1" + std::string(300, '0') + ".000"},
      {Max, "17976931349" + std::string(298, '0') + ".000"},
      {-Max, "-17976931349" + std::string(298, '0') + ".000"},
      {Tiny, "0.000"},
      {-Tiny, "-0.000"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Format(C.Value), C.Expected) << "value " << C.Value;
    EXPECT_EQ(FormatValueReference(C.Value), C.Expected) << "reference, value " << C.Value;
  }
}

TEST(FormatValue, NonFiniteGivesTextWithoutCrashing) {
  EXPECT_EQ(Format(std::numeric_limits<double>::quiet_NaN()), "  nan");
  EXPECT_EQ(Format(std::numeric_limits<double>::infinity()), "  inf");
  EXPECT_EQ(Format(-std::numeric_limits<double>::infinity()), " -inf");
}

void ExpectMatchesReference(double Value) {
  if (!std::isfinite(Value)) return;
  ASSERT_EQ(Format(Value), FormatValueReference(Value))
      << "bits 0x" << std::hex << std::bit_cast<uint64_t>(Value);
}

TEST(FormatValue, MatchesReferenceOnRandomBitPatterns) {
  std::mt19937_64 Random(20240611);
  for (int I = 0; I < 200000; ++I) ExpectMatchesReference(std::bit_cast<double>(Random()));
}

// Values within a few steps of a rounding boundary, where a shortcut through
// floating-point arithmetic would go wrong: half a unit of the last kept digit, at
// every scale from the third decimal up to the eleventh significant digit.
TEST(FormatValue, MatchesReferenceNearHalfwayPoints) {
  std::mt19937_64 Random(7);
  for (int I = 0; I < 16000; ++I) {
    // Unit of the last kept digit; half the draws go to the everyday three decimals.
    const int Scale = I % 2 == 0 ? -3 : static_cast<int>(Random() % 301) - 3;
    // Three decimals are kept below 10^8, whatever the length; above, eleven digits.
    const int Length = Scale == -3 ? static_cast<int>(Random() % 11) + 1 : 11;
    const int64_t Low = Length == 11 && Scale != -3 ? 10000000000 : 0;
    const int64_t High = static_cast<int64_t>(std::pow(10.0, Length)) - 1;
    const int64_t Digits = std::uniform_int_distribution<int64_t>(Low, High)(Random);
    const double Halfway = (static_cast<double>(Digits) + 0.5) * std::pow(10.0, Scale);
    double Value = Halfway;
    for (int Step = 0; Step < 3; ++Step) Value = std::nextafter(Value, 0.0);
    for (int Step = 0; Step < 7; ++Step) {
      ExpectMatchesReference(Value);
      ExpectMatchesReference(-Value);
      Value = std::nextafter(Value, std::numeric_limits<double>::infinity());
    }
  }
}

TEST(FormatValue, DoesNotAllocate) {
  const double Values[] = {0.0, -0.0625, 9.9996, 123456789.987654, 1e15, 1e300,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::quiet_NaN()};
  ValueText Buffer;
  std::size_t Length = 0;
  const std::size_t Before = AllocationCount;
  for (const double Value : Values) Length += FormatValue(Value, Buffer).size();
  EXPECT_EQ(AllocationCount, Before);
  EXPECT_GT(Length, 0u);
}

// Through a volatile pointer, so the compiler cannot drop a pair of new and delete.
template <typename T>
T* Kept(T* Pointer) {
  static void* volatile Slot;
  Slot = Pointer;
  return static_cast<T*>(Slot);
}

// The count above sees every way of allocating, and each form hands back memory
// its own delete can free (the sanitizer build checks the pairing).
TEST(FormatValue, AllocationCounterSeesEveryForm) {
  struct alignas(64) Wide {
    char Bytes[64];
  };
  const std::size_t Before = AllocationCount;
  delete Kept(new int(1));
  delete[] Kept(new int[3]);
  delete Kept(new (std::nothrow) int(2));
  delete[] Kept(new (std::nothrow) int[3]);
  Wide* Aligned = new Wide;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Aligned) % alignof(Wide), 0u);
  delete Kept(Aligned);
  delete[] Kept(new Wide[2]);
  delete Kept(new (std::nothrow) Wide);
  delete[] Kept(new (std::nothrow) Wide[2]);
  EXPECT_EQ(AllocationCount - Before, 8u);
}

}  // namespace
