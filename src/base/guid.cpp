// SPDX-License-Identifier: MIT
// New GUID texts from the system's random source.
#include "base/guid.h"

#include <array>
#include <cstdint>
#include <random>

// Fills sixteen bytes from four 32-bit random draws, stamps the identifier's fixed bits, and
// spells them in a local text that replaces `out` only at the end.
bool newGuidText(Text& out) {
    std::array<uint8_t, 16> bytes{};
    try {
        std::random_device source;
        for (size_t i = 0; i < bytes.size(); i += 4) {
            const uint32_t word = source();
            for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
        }
    } catch (...) {
        return false;
    }
    // A random (version 4, RFC 4122 variant) identifier.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10: 0xFF turns into 0xBF, so this byte's first digit is 8, 9, A or
    // B.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);

    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    Text text;
    // 32 digits, four hyphens and two braces.
    text.reserve(38);
    text += u'{';
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += u'-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    text += u'}';
    out = std::move(text);
    return true;
}
