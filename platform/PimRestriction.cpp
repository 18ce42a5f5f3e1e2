/*
 * Parses a restriction text into a tree of And, Or and Compare nodes with a recursive-descent
 * parser, then evaluates that tree against an item and a pair of dates. A failing parse leaves the
 * previous tree in place, and with no tree matches is always false. earliestStart walks the same
 * tree to derive a lower bound on the start, which PimItems uses to limit how many occurrences of
 * a recurring appointment it generates.
 */
#include "PimRestriction.h"

#include "PimItem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

enum class Field { Start, End, IsRecurring, DueDate, Complete };
enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// Folder numbers as the store passes them; they decide which field names a comparison may use.
const int CalendarFolder = 9;
const int TasksFolder = 13;

// Every nesting of parentheses costs stack; a deeper text fails instead.
const int MaxDepth = 64;

} // namespace

// The kind decides which members count: And and Or use left and right, Compare uses field, op and
// number.
struct PimRestriction::Node
{
    enum Kind { And, Or, Compare } kind = Compare;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;
    Field field = Field::Start;
    Op op = Op::Equal;
    double number = 0; // the date number, or 1 / 0 for TRUE / FALSE
};

namespace {

using Node = PimRestriction::Node;

// A cursor over the text. Every failing step returns false or null up to parse, which then rejects
// the whole text, so the cursor is never restored after a failed step.
struct Parser
{
    const std::string &text;
    int folder;
    size_t at = 0;
    int depth = 0;

    void blanks()
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    }

    // The text is upper-cased before comparing, so word must be given in upper case; "or", "Or"
    // and "OR" all match OR.
    bool keyword(const char *word)
    {
        blanks();
        size_t n = 0;
        while (word[n]) {
            if (at + n >= text.size()
                || std::toupper(static_cast<unsigned char>(text[at + n])) != word[n])
                return false;
            ++n;
        }
        // The keyword ends where a word would end.
        if (at + n < text.size() && std::isalnum(static_cast<unsigned char>(text[at + n])))
            return false;
        at += n;
        return true;
    }

    bool symbol(char c)
    {
        blanks();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // Each '(' reaches this method through operand, so depth bounds the nesting of parentheses at
    // 64.
    std::unique_ptr<Node> orExpression()
    {
        if (++depth > MaxDepth)
            return nullptr;
        std::unique_ptr<Node> left = andExpression();
        // Left-associative: a OR b OR c builds Or(Or(a, b), c).
        while (left && keyword("OR")) {
            auto node = std::make_unique<Node>();
            node->kind = Node::Or;
            node->left = std::move(left);
            node->right = andExpression();
            if (!node->right)
                return nullptr;
            left = std::move(node);
        }
        --depth;
        return left;
    }

    // Called for each side of OR, so AND groups first: a OR b AND c builds Or(a, And(b, c)).
    std::unique_ptr<Node> andExpression()
    {
        std::unique_ptr<Node> left = operand();
        while (left && keyword("AND")) {
            auto node = std::make_unique<Node>();
            node->kind = Node::And;
            node->left = std::move(left);
            node->right = operand();
            if (!node->right)
                return nullptr;
            left = std::move(node);
        }
        return left;
    }

    std::unique_ptr<Node> operand()
    {
        // A parenthesised group restarts at OR level and must end with its ')'.
        if (symbol('(')) {
            std::unique_ptr<Node> inner = orExpression();
            if (!inner || !symbol(')'))
                return nullptr;
            return inner;
        }
        return comparison();
    }

    bool fieldName(Field &field)
    {
        if (!symbol('['))
            return false;
        // The name runs to the next ']' and must match exactly, letter case included, unlike
        // keywords: "[start]" fails.
        const size_t close = text.find(']', at);
        if (close == std::string::npos)
            return false;
        const std::string name = text.substr(at, close - at);
        at = close + 1;
        // A name that belongs only to the other folder fails, as does every name for a folder
        // other than 9 or 13.
        if (folder == CalendarFolder && name == "Start")
            field = Field::Start;
        else if (folder == CalendarFolder && name == "End")
            field = Field::End;
        else if (folder == CalendarFolder && name == "IsRecurring")
            field = Field::IsRecurring;
        else if (folder == TasksFolder && name == "DueDate")
            field = Field::DueDate;
        else if (folder == TasksFolder && name == "Complete")
            field = Field::Complete;
        else
            return false;
        return true;
    }

    bool comparisonOperator(Op &op)
    {
        blanks();
        static const struct
        {
            const char *text;
            Op op;
        } ops[] = {{"<>", Op::NotEqual}, {"<=", Op::LessEqual}, {">=", Op::GreaterEqual},
                   {"=", Op::Equal},     {"<", Op::Less},       {">", Op::Greater}};
        for (const auto &o : ops) {
            if (text.compare(at, std::char_traits<char>::length(o.text), o.text) == 0) {
                at += std::char_traits<char>::length(o.text);
                op = o.op;
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<Node> comparison()
    {
        auto node = std::make_unique<Node>();
        if (!fieldName(node->field) || !comparisonOperator(node->op))
            return nullptr;
        // Flags take TRUE or FALSE, stored as 1 or 0; date fields take a literal '<' and then the
        // number, as in "[Start] >= <45000.5".
        const bool flag = node->field == Field::IsRecurring || node->field == Field::Complete;
        if (flag) {
            if (keyword("TRUE"))
                node->number = 1;
            else if (keyword("FALSE"))
                node->number = 0;
            else
                return nullptr;
            return node;
        }
        if (!symbol('<'))
            return nullptr;
        blanks();
        // A plain decimal number: digits with at most one point, and an optional sign.
        const size_t begin = at;
        // Only a sign, digits and one point are consumed; text such as "e5" or a second point
        // stops the scan, and the leftover then fails the parse at the next keyword or at the end
        // check.
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            ++at;
        size_t digits = 0;
        bool point = false;
        while (at < text.size()) {
            const char c = text[at];
            if (std::isdigit(static_cast<unsigned char>(c)))
                ++digits;
            else if (c == '.' && !point)
                point = true;
            else
                break;
            ++at;
        }
        if (digits == 0)
            return nullptr;
        // strtod sees only the scanned characters, so "1." and "-.5" are read; a digit string long
        // enough to overflow to infinity is rejected.
        node->number = std::strtod(text.substr(begin, at - begin).c_str(), nullptr);
        if (!std::isfinite(node->number))
            return nullptr;
        return node;
    }
};

// Exact double comparison: Equal on a date number with a time fraction matches only the identical
// value.
bool compare(double value, Op op, double number)
{
    switch (op) {
    case Op::Equal:
        return value == number;
    case Op::NotEqual:
        return value != number;
    case Op::Less:
        return value < number;
    case Op::LessEqual:
        return value <= number;
    case Op::Greater:
        return value > number;
    case Op::GreaterEqual:
        return value >= number;
    }
    return false;
}

bool evaluate(const Node &node, const PimItem &item, double start, double end)
{
    switch (node.kind) {
    case Node::And:
        // Short-circuits: the right side is not evaluated when the left already decides.
        return evaluate(*node.left, item, start, end) && evaluate(*node.right, item, start, end);
    case Node::Or:
        return evaluate(*node.left, item, start, end) || evaluate(*node.right, item, start, end);
    case Node::Compare:
        break;
    }
    switch (node.field) {
    case Field::Start:
        // A missing date makes the comparison false even for <>, so "[Start] <> <5" never matches
        // an item without a start.
        return item.hasStart && compare(start, node.op, node.number);
    case Field::End:
        return item.hasEnd && compare(end, node.op, node.number);
    case Field::DueDate:
        return item.hasDue && compare(item.due, node.op, node.number);
    case Field::IsRecurring:
        // Flags compare as 1 or 0, so "[IsRecurring] > FALSE" works as well as "= TRUE".
        return compare(item.recurring ? 1 : 0, node.op, node.number);
    case Field::Complete:
        return compare(item.complete ? 1 : 0, node.op, node.number);
    }
    return false;
}

// The lower bound a node sets on the start; -infinity for none.
double earliest(const Node &node, double length)
{
    // An And must satisfy both sides, so the larger bound holds; an Or may satisfy either, so the
    // smaller. With length 10, "[Start] >= <100 OR [End] >= <150" gives min(100, 140) = 100.
    const double none = -std::numeric_limits<double>::infinity();
    switch (node.kind) {
    case Node::And:
        return std::max(earliest(*node.left, length), earliest(*node.right, length));
    case Node::Or:
        return std::min(earliest(*node.left, length), earliest(*node.right, length));
    case Node::Compare:
        break;
    }
    // Only =, > and >= bound the start from below; <, <= and <> give none. For > the number itself
    // is returned, a bound that still lets every match through.
    if (node.op != Op::Equal && node.op != Op::Greater && node.op != Op::GreaterEqual)
        return none;
    switch (node.field) {
    case Field::Start:
        return node.number;
    case Field::End:
        // An end at or after N with a length L puts the start at N - L or later: End >= 150 and
        // length 10 give 140.
        return node.number - length;
    default:
        return none;
    }
}

} // namespace

// Defined here, where Node is complete, because destroying a unique_ptr<Node> needs the complete
// type.
PimRestriction::PimRestriction() = default;
PimRestriction::~PimRestriction() = default;
PimRestriction::PimRestriction(PimRestriction &&) noexcept = default;
PimRestriction &PimRestriction::operator=(PimRestriction &&) noexcept = default;

bool PimRestriction::parse(const std::string &text, int folder)
{
    Parser parser{text, folder};
    std::unique_ptr<Node> parsed = parser.orExpression();
    // Trailing blanks are skipped so that only real leftover text fails: "[Complete] = TRUE  "
    // parses, "[Complete] = TRUE x" does not. An empty text fails at the first '['.
    parser.blanks();
    if (!parsed || parser.at != text.size())
        return false;
    root = std::move(parsed);
    return true;
}

bool PimRestriction::matches(const PimItem &item) const
{
    // Uses the item's own start and end.
    return matches(item, item.start, item.end);
}

bool PimRestriction::matches(const PimItem &item, double start, double end) const
{
    // Without a parsed tree, or for an item whose file did not parse, nothing matches.
    return root && item.readable && evaluate(*root, item, start, end);
}

double PimRestriction::earliestStart(double length) const
{
    // With no tree there is no bound either.
    return root ? earliest(*root, length) : -std::numeric_limits<double>::infinity();
}
