#pragma once

#include "kestroplatform_export.h"

#include <memory>
#include <string>
#include <vector>

struct PimItem;

// A restriction of a PIM item collection, as the store's Restrict takes it:
//   [Field] op <date number      for the date fields Start, End and DueDate
//   [Field] op TRUE | FALSE      for the flags IsRecurring and Complete
// with op one of = <> < <= > >=, joined by AND and OR (AND binds tighter) and grouped by
// parentheses; keywords in any case. Any other text fails to parse. A field an item has
// no value for (a task without a due date) makes its comparison false.
class KESTROPLATFORM_EXPORT PimRestriction
{
public:
    PimRestriction();
    ~PimRestriction();
    PimRestriction(PimRestriction &&) noexcept;
    PimRestriction &operator=(PimRestriction &&) noexcept;

    // False when the text is not a restriction, or names a field that items of `folder`
    // (PimStore::Calendar or Tasks) do not have.
    bool parse(const std::string &text, int folder);
    bool matches(const PimItem &item) const;
    // The same with `start` and `end` in place of the item's own (an occurrence's dates).
    bool matches(const PimItem &item, double start, double end) const;
    // The earliest start an item whose end is `length` after its start can have and
    // still match; -infinity when the restriction sets none.
    double earliestStart(double length) const;

    struct Node;

private:
    std::unique_ptr<Node> root;
};
