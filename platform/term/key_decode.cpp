#include "platform/term/key_decode.h"

#include "platform/disk/cp437.h"
#include "platform/term/keyboard.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint16_t kKeyShiftTab = 0x0F00;
constexpr uint16_t kDrop = 0;  // the bytes make no key

// Control characters that are not a plain Ctrl+letter; the rest of 1..26
// are KeyCtrl of their letter.
struct ControlKey {
    uint8_t byte;
    uint16_t word;
};
constexpr std::array<ControlKey, 10> kControlKeys = {{
    {0x00, 0x0300},         // Ctrl+@ (Ctrl+Space), the BIOS Ctrl+2
    {0x08, kKeyBackspace},  // Ctrl+H: terminals that send BS for Backspace
    {0x09, kKeyTab},
    {0x0A, kKeyEnter},      // LF: Ctrl+J, or Enter of a terminal mapping CR
    {0x0D, kKeyEnter},
    {0x1C, 0x2B1C},         // Ctrl+Backslash
    {0x1D, 0x1B1D},         // Ctrl+]
    {0x1E, 0x071E},         // Ctrl+^
    {0x1F, 0x0C1F},         // Ctrl+_
    {0x7F, kKeyBackspace},  // DEL: what most terminals send for Backspace
}};

// Final bytes of CSI (Esc [) and SS3 (Esc O) key sequences. Parameters,
// which carry modifiers (Esc [ 1 ; 5 A is Ctrl+Up), are ignored.
struct FinalKey {
    uint8_t final;
    uint16_t word;
    char ch;  // when set: the key is this character (KeyChar)
};
constexpr std::array<FinalKey, 15> kCsiFinals = {{
    {'A', kKeyUp, 0},      {'B', kKeyDown, 0},   {'C', kKeyRight, 0}, {'D', kKeyLeft, 0},
    {'H', kKeyHome, 0},    {'F', kKeyEnd, 0},                       // xterm Home and End
    {'P', KeyF(1), 0},     {'Q', KeyF(2), 0},    {'R', KeyF(3), 0},   {'S', KeyF(4), 0},  // modified F1-F4
    {'Z', kKeyShiftTab, 0},                                         // back tab
    {'a', kKeyUp, 0},      {'b', kKeyDown, 0},   {'c', kKeyRight, 0}, {'d', kKeyLeft, 0},  // rxvt Shift+arrows
}};
constexpr std::array<FinalKey, 32> kSs3Finals = {{
    {'A', kKeyUp, 0},      {'B', kKeyDown, 0},   {'C', kKeyRight, 0}, {'D', kKeyLeft, 0},  // application cursor keys
    {'H', kKeyHome, 0},    {'F', kKeyEnd, 0},
    {'P', KeyF(1), 0},     {'Q', KeyF(2), 0},    {'R', KeyF(3), 0},   {'S', KeyF(4), 0},  // xterm F1-F4
    {'a', kKeyUp, 0},      {'b', kKeyDown, 0},   {'c', kKeyRight, 0}, {'d', kKeyLeft, 0},  // rxvt Ctrl+arrows
    {'M', kKeyEnter, 0},                                            // keypad Enter
    {'j', 0, '*'},         {'k', 0, '+'},        {'l', 0, ','},       {'m', 0, '-'},       // application keypad
    {'n', 0, '.'},         {'o', 0, '/'},        {'X', 0, '='},
    {'p', 0, '0'},         {'q', 0, '1'},        {'r', 0, '2'},       {'s', 0, '3'},
    {'t', 0, '4'},         {'u', 0, '5'},        {'v', 0, '6'},       {'w', 0, '7'},
    {'x', 0, '8'},         {'y', 0, '9'},
}};

// Esc [ N ~ (also rxvt's ^ $ @ finals, which add modifiers). F11 and F12
// (23, 24) are left out: their BIOS scan codes 0x85 and 0x86 would reach the
// screens as the characters 133 and 134, so they are dropped like any key
// the keyboard service does not deliver.
struct NumberKey {
    int number;
    uint16_t word;
};
constexpr std::array<NumberKey, 18> kNumberKeys = {{
    {1, kKeyHome},  {2, kKeyIns},    {3, kKeyDel},    {4, kKeyEnd},  // VT220 editing keys
    {5, kKeyPgUp},  {6, kKeyPgDn},   {7, kKeyHome},   {8, kKeyEnd},  // 7 and 8: rxvt Home and End
    {11, KeyF(1)},  {12, KeyF(2)},   {13, KeyF(3)},   {14, KeyF(4)},  {15, KeyF(5)},
    {17, KeyF(6)},  {18, KeyF(7)},   {19, KeyF(8)},   {20, KeyF(9)},  {21, KeyF(10)},
}};

// Esc [ [ A .. Esc [ [ E: the Linux console's F1-F5.
constexpr std::array<uint16_t, 5> kLinuxFKeys = {KeyF(1), KeyF(2), KeyF(3), KeyF(4), KeyF(5)};

struct Parsed {
    bool complete;   // false: more bytes are needed
    size_t length;   // bytes taken
    uint16_t word;   // kDrop: none
};
constexpr Parsed kNeedMore = {false, 0, kDrop};

bool IsFinal(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }
bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

uint16_t FinalWord(const FinalKey& key) { return key.ch ? KeyChar(static_cast<uint8_t>(key.ch)) : key.word; }

template <size_t N>
uint16_t LookUpFinal(const std::array<FinalKey, N>& table, uint8_t final) {
    for (const FinalKey& key : table)
        if (key.final == final) return FinalWord(key);
    return kDrop;
}

// The key of a complete CSI sequence whose parameter bytes are `params`.
uint16_t CsiWord(std::string_view params, uint8_t final) {
    // Private parameter forms (mouse reports, replies) are no keys.
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return kDrop;
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        int number = 0;
        for (char c : params) {
            if (c < '0' || c > '9') break;
            number = number * 10 + (c - '0');
            if (number > 1000) return kDrop;
        }
        for (const NumberKey& key : kNumberKeys)
            if (key.number == number) return key.word;
        return kDrop;
    }
    return LookUpFinal(kCsiFinals, final);
}

// Esc [ ...: `bytes` starts with Esc [.
Parsed ParseCsi(std::string_view bytes) {
    if (bytes.size() < 3) return kNeedMore;
    auto b2 = static_cast<uint8_t>(bytes[2]);
    if (b2 == '[') {
        if (bytes.size() < 4) return kNeedMore;
        auto b3 = static_cast<uint8_t>(bytes[3]);
        if (b3 >= 'A' && b3 <= 'E') return {true, 4, kLinuxFKeys[static_cast<size_t>(b3 - 'A')]};
        return {true, IsFinal(b3) ? 4u : 3u, kDrop};
    }
    size_t i = 2;
    while (i < bytes.size() && IsParameter(static_cast<uint8_t>(bytes[i]))) ++i;
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F && bytes[i] != '$') ++i;
    if (i == bytes.size()) return kNeedMore;
    auto final = static_cast<uint8_t>(bytes[i]);
    // A byte that cannot end a sequence cuts it off: drop what came before
    // and decode that byte on its own (it may be Enter or a new Esc).
    if (!IsFinal(final)) return {true, i, kDrop};
    return {true, i + 1, CsiWord(bytes.substr(2, i - 2), final)};
}

// Esc O ...: `bytes` starts with Esc O. Some terminals put modifier
// parameters between the O and the final byte.
Parsed ParseSs3(std::string_view bytes) {
    size_t i = 2;
    while (i < bytes.size() && IsParameter(static_cast<uint8_t>(bytes[i]))) ++i;
    if (i == bytes.size()) return kNeedMore;
    auto final = static_cast<uint8_t>(bytes[i]);
    if (!IsFinal(final)) return {true, i, kDrop};
    return {true, i + 1, LookUpFinal(kSs3Finals, final)};
}

Parsed ParseControl(uint8_t b) {
    for (const ControlKey& key : kControlKeys)
        if (key.byte == b) return {true, 1, key.word};
    return {true, 1, KeyCtrl(static_cast<char>('A' + b - 1))};
}

// The first key of `bytes` (never empty).
Parsed ParseKey(std::string_view bytes) {
    auto b0 = static_cast<uint8_t>(bytes[0]);
    if (b0 == kEsc) {
        if (bytes.size() < 2) return kNeedMore;
        auto b1 = static_cast<uint8_t>(bytes[1]);
        if (b1 == kEsc) return {true, 1, kKeyEsc};  // the second Esc starts anew
        if (b1 == '[') return ParseCsi(bytes);
        if (b1 == 'O') return ParseSs3(bytes);
        if (IsLetter(b1)) return {true, 2, KeyAlt(static_cast<char>(b1))};
        // Alt with anything but a letter has no key word here.
        return {true, 2, kDrop};
    }
    if (b0 < 0x20 || b0 == 0x7F) return ParseControl(b0);
    if (b0 < 0x80) return {true, 1, KeyChar(b0)};
    char32_t ch = 0;
    int used = Utf8Decode(bytes, ch);
    if (used == 0) return kNeedMore;
    if (used < 0) return {true, 1, kDrop};
    int code = UnicodeToCp437(ch);
    return {true, static_cast<size_t>(used), code <= 0 ? kDrop : static_cast<uint16_t>(code)};
}

std::string_view Pending(const KeyDecoder& decoder) {
    return {reinterpret_cast<const char*>(decoder.pending.data()), decoder.pendingLength};
}

void Take(KeyDecoder& decoder, size_t length) {
    for (size_t i = length; i < decoder.pendingLength; ++i) decoder.pending[i - length] = decoder.pending[i];
    decoder.pendingLength -= length;
}

// Decodes every complete key held.
void Drain(KeyDecoder& decoder, std::vector<uint16_t>& keys) {
    while (decoder.pendingLength > 0) {
        Parsed parsed = ParseKey(Pending(decoder));
        if (!parsed.complete) {
            if (decoder.pendingLength == decoder.pending.size()) {
                // Only a control sequence grows this long: drop the rest of it.
                decoder.skipping = true;
                decoder.pendingLength = 0;
            }
            return;
        }
        if (parsed.word != kDrop) keys.push_back(parsed.word);
        Take(decoder, parsed.length);
    }
}

}  // namespace

void KeyDecodeFeed(KeyDecoder& decoder, std::string_view bytes, std::vector<uint16_t>& keys) {
    for (char c : bytes) {
        auto b = static_cast<uint8_t>(c);
        if (decoder.skipping) {
            if (b >= 0x20) {
                if (IsFinal(b)) decoder.skipping = false;
                continue;
            }
            decoder.skipping = false;  // a control byte ends the sequence and counts
        }
        decoder.pending[decoder.pendingLength++] = b;
        Drain(decoder, keys);
    }
}

bool KeyDecodePending(const KeyDecoder& decoder) { return decoder.pendingLength > 0 || decoder.skipping; }

void KeyDecodeTimeout(KeyDecoder& decoder, std::vector<uint16_t>& keys) {
    std::string_view held = Pending(decoder);
    if (held.size() == 1 && held[0] == kEsc) keys.push_back(kKeyEsc);
    // Alt+O sends the SS3 introducer: with nothing after it, it is the key.
    if (held.size() == 2 && held[0] == kEsc && held[1] == 'O') keys.push_back(KeyAlt('O'));
    decoder.pendingLength = 0;
    decoder.skipping = false;
}
