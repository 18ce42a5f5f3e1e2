/*
 * archiveUtf8ToUtf16 decodes one sequence at a time. It checks the lead byte and the continuation
 * bytes, then rejects overlong forms, values above U+10FFFF and surrogates. On any failure it
 * gives one replacement and moves on by a single byte, so decoding picks up again at the next
 * byte. archiveUtf16ToUtf8 joins surrogate pairs, then encodes each code point in one to four
 * bytes. Valid text comes back unchanged after a round trip.
 */
#pragma once

#include <cstddef>
#include <string>

// Conversions between the UTF-8 of archive names and file-system paths and the UTF-16 of
// the reader's interface. Bytes that are no UTF-8, and lone surrogates, become U+FFFD.

inline std::u16string archiveUtf8ToUtf16(const char *data, std::size_t size)
{
    std::u16string out;
    // Never too small: a sequence of n bytes gives at most n UTF-16 units (4 bytes give 2).
    out.reserve(size);
    const auto *s = reinterpret_cast<const unsigned char *>(data);
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        // A stray continuation byte or a lead byte 0xF8 to 0xFF keeps need at 0, giving U+FFFD for
        // one byte.
        char32_t cp = 0xFFFD;
        std::size_t need = 0;
        char32_t min = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            need = 1;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            need = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            need = 3;
            cp = c & 0x07;
            min = 0x10000;
        }
        std::size_t used = 1;
        if (need > 0) {
            // With size 3 and a three-byte lead at i = 1, 1 + 2 < 3 fails, so only U+FFFD is
            // given.
            bool ok = i + need < size; // the continuation bytes are all there
            if (ok) {
                for (std::size_t k = 1; k <= need; ++k) {
                    if ((s[i + k] & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    cp = (cp << 6) | (s[i + k] & 0x3F);
                }
            }
            // `min` rejects overlong forms, so C0 80 decodes to 0 < 0x80 and is refused.
            if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                used = need + 1;
            } else {
                cp = 0xFFFD;
                // Only the lead byte is used, so E2 41 gives U+FFFD and then 'A'.
                used = 1;
            }
        }
        i += used;
        // For example, U+1F600 gives 0xF600, then 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

inline std::string archiveUtf16ToUtf8(const std::u16string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i skips the low half.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}
