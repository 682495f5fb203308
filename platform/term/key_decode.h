// Terminal input to BIOS key words: a pure decoder of the bytes a terminal
// sends (plain characters, UTF-8, control characters, Esc-prefixed Alt keys,
// CSI and SS3 sequences of xterm, tmux, rxvt and the Linux console). It keeps
// the bytes of an unfinished key between calls, so a sequence split across
// reads decodes the same as one read whole. No terminal is touched here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// How long a lone Esc (or an unfinished sequence) waits for its next byte
// before it counts as typed on its own.
constexpr int kEscDelayMs = 25;

struct KeyDecoder {
    // Bytes of a key not yet complete.
    std::array<uint8_t, 32> pending{};
    size_t pendingLength = 0;
    // Inside a control sequence too long to hold: bytes are dropped up to
    // and including its final byte.
    bool skipping = false;
};

// Decodes `bytes`, appending every finished key word to `keys` in order.
// Unknown sequences are dropped whole; characters without a code page 437
// code are dropped.
void KeyDecodeFeed(KeyDecoder& decoder, std::string_view bytes, std::vector<uint16_t>& keys);

// True when bytes of an unfinished key are held (a lone Esc, a partial
// sequence or a partial UTF-8 character).
bool KeyDecodePending(const KeyDecoder& decoder);

// Ends the unfinished key after the Esc delay passed without a byte: a lone
// Esc becomes Esc, Esc O becomes Alt+O, anything else held is dropped.
void KeyDecodeTimeout(KeyDecoder& decoder, std::vector<uint16_t>& keys);
