#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

// Whether the text holds a control character: a code unit below 0x20, that is a character
// below U+0020 of UTF-16 text, or such a byte of a name in any 8-bit encoding. No name the
// engine keeps may hold one: a unique id, a path in a record or a journal, the name of an
// entry of a package.
template<typename CodeUnit>
bool hasControlCharacter(const CodeUnit *text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<std::make_unsigned_t<CodeUnit>>(text[i]) < 0x20)
            return true;
    }
    return false;
}

// The same for a text of UTF-16 code units that has utf16() and size(), a QString.
template<typename Text, typename = decltype(std::declval<const Text &>().utf16())>
bool hasControlCharacter(const Text &text)
{
    return hasControlCharacter(text.utf16(), std::size_t(text.size()));
}
