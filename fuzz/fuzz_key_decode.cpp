// Fuzz target: terminal bytes through the key decoder. Besides running clean
// under the sanitizers, a byte string must decode to the same key words
// whether it arrives in one read or split in two at any point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/term/key_decode.h"

namespace {

std::vector<uint16_t> Decode(std::string_view first, std::string_view second) {
    KeyDecoder decoder;
    std::vector<uint16_t> keys;
    KeyDecodeFeed(decoder, first, keys);
    KeyDecodeFeed(decoder, second, keys);
    if (KeyDecodePending(decoder)) KeyDecodeTimeout(decoder, keys);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the split point; the rest is the input.
    size_t split = data[0] % size;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (split > bytes.size()) split = bytes.size();
    std::vector<uint16_t> whole = Decode(bytes, {});
    std::vector<uint16_t> parts = Decode(bytes.substr(0, split), bytes.substr(split));
    if (whole != parts) std::abort();
    return 0;
}
