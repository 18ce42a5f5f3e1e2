#pragma once

#include "kestroplatform_export.h"

#include <string>

struct PimItem;

// Reads the contacts of the PIM store: vCard 3.0 text with FN, N, TEL (TYPE=CELL, HOME or
// WORK; a second HOME or WORK is the second number of that kind) and an inline PHOTO in
// base64. Other properties are skipped; folded lines, property groups ("item1.TEL"),
// quoted parameter values and the text escapes are understood. The text must hold one
// BEGIN:VCARD ... END:VCARD block; anything else does not parse.
class KESTROPLATFORM_EXPORT VCardReader
{
public:
    // Fills the contact fields of `item`; false when the text is no vCard.
    static bool read(const std::string &text, PimItem &item);
};
