// SPDX-License-Identifier: MIT
// Typed text from a backend's input, decoded into characters for the key queue.
#pragma once

#include <cstddef>

#include "platform/host.h"

// Decodes UTF-8 text from a backend's input and hands each character to Sink.Character.
// Overlong forms, surrogates, code points past U+10FFFF, stray continuation bytes and
// cut sequences are dropped (each bad byte is skipped, the rest is still read).
void DeliverUtf8(const char* Bytes, std::size_t Length, const HostEventSink& Sink);

// Joins UTF-16 text from a backend's input, which may come a unit at a time (a pair
// split over two messages), and hands each character to Sink.Character. A high half
// waits in Pending, the backend's own, for its low half; a lone half of either kind
// is dropped.
void DeliverUtf16(const char16_t* Units, std::size_t Length, char16_t& Pending, const HostEventSink& Sink);
