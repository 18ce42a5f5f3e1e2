/*
 * Parses one vCard into a PimItem: unfold joins the text into logical lines, parseLine splits each
 * into a Property, and read maps FN, N, TEL and PHOTO onto a copy of the item. Lines before
 * BEGIN:VCARD and lines without a colon are skipped, and parsing stops at END:VCARD.
 */
#include "VCardReader.h"

#include "PimItem.h"

#include <cctype>
#include <vector>

namespace {

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The logical lines of the text: line breaks of any kind, and a line that starts with a
// blank or a tab continues the one before it.
std::vector<std::string> unfold(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // For "A:1\r\n b\r\nC:2" the lines become "A:1b" and "C:2": the CR is dropped and one
        // leading blank of the continuation removed; a continuation with no line before it stays a
        // line of its own.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back() += line.substr(1);
        else
            lines.push_back(line);
        // A final newline ends the loop without an extra empty line, and an empty text gives no
        // lines.
        at = end + 1;
    }
    return lines;
}

// Splits a text value at the separators that are not escaped, and undoes the escapes.
std::vector<std::string> splitValue(const std::string &value, char separator)
{
    // There is always at least one part, so callers may take front() or parts[0] even for an empty
    // value; "a\;b;c" split at ';' gives "a;b" and "c", and a lone trailing backslash is kept as
    // it is.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            // \n or \N becomes a newline; any other escaped character, such as \, or \\, stands
            // for itself.
            parts.back() += (next == 'n' || next == 'N') ? '\n' : next;
        } else if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

std::string textValue(const std::string &value)
{
    // With '\0' as the separator nothing in ordinary text splits, so this only undoes the escapes.
    return splitValue(value, '\0').front();
}

int base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

// Base64 with blanks allowed anywhere; false on any other stray character.
bool decodeBase64(const std::string &text, std::string &bytes)
{
    bytes.clear();
    unsigned int buffer = 0;
    int bits = 0;
    for (const char c : text) {
        // Padding ends the data; anything after the first '=' is ignored.
        if (c == '=')
            break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const int digit = base64Digit(c);
        if (digit < 0) {
            bytes.clear();
            return false;
        }
        buffer = (buffer << 6) | static_cast<unsigned int>(digit);
        bits += 6;
        // Each six-bit digit goes into buffer, and a byte is taken off whenever eight bits are
        // held: "TWE=" gives 'M' and then 'a', with the two leftover bits dropped.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return true;
}

struct Property
{
    std::string name;                // upper case, without its group
    std::vector<std::string> types;  // TYPE values and bare parameters, upper case
    std::string encoding;            // ENCODING, upper case
    std::string value;
};

// One content line "[group.]NAME;PARAM=VALUE,...:value"; false when it has no ":".
bool parseLine(const std::string &line, Property &property)
{
    // Only the first colon outside double quotes ends the head, so a quoted parameter value may
    // hold a colon; the quote characters themselves are not kept.
    bool quoted = false;
    size_t colon = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos)
        return false;
    property.value = line.substr(colon + 1);
    std::vector<std::string> head;
    std::string part;
    quoted = false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted) {
            head.push_back(part);
            part.clear();
        } else
            part += c;
    }
    head.push_back(part);
    property.name = upper(head.front());
    // The group is everything up to the last dot: "item1.TEL" becomes "TEL".
    const size_t dot = property.name.rfind('.');
    if (dot != std::string::npos)
        property.name = property.name.substr(dot + 1);
    for (size_t i = 1; i < head.size(); ++i) {
        const std::string param = upper(head[i]);
        const size_t equals = param.find('=');
        if (equals == std::string::npos) {
            property.types.push_back(param); // vCard 2.1 style: "TEL;CELL:"
            continue;
        }
        const std::string key = param.substr(0, equals);
        const std::string values = param.substr(equals + 1);
        if (key == "ENCODING") {
            property.encoding = values;
        } else if (key == "TYPE") {
            size_t at = 0;
            // The <= keeps empty items: "TYPE=HOME,VOICE" adds HOME and VOICE, while "TYPE=" adds
            // one empty type.
            while (at <= values.size()) {
                size_t comma = values.find(',', at);
                if (comma == std::string::npos)
                    comma = values.size();
                property.types.push_back(values.substr(at, comma - at));
                at = comma + 1;
            }
        }
    }
    return true;
}

bool hasType(const Property &property, const char *type)
{
    for (const std::string &t : property.types) {
        if (t == type)
            return true;
    }
    return false;
}

// The first number of a kind is the first, the next the second, even when the first is
// empty; further ones are not kept.
void addNumber(int &seen, std::string &first, std::string &second, const std::string &number)
{
    // For HOME numbers a, "" and b, the item gets home a and an empty home2, and b is dropped.
    if (seen == 0)
        first = number;
    else if (seen == 1)
        second = number;
    ++seen;
}

void readPhoto(const Property &property, PimItem &item)
{
    std::string data = property.value;
    // A data URL must carry ";base64" before its comma; otherwise, for a plain value, ENCODING
    // must be B or BASE64.
    if (data.compare(0, 5, "data:") == 0) {
        const size_t comma = data.find(',');
        if (comma == std::string::npos || data.substr(0, comma).find(";base64") == std::string::npos)
            return;
        data = data.substr(comma + 1);
    } else if (property.encoding != "B" && property.encoding != "BASE64") {
        return; // a link to a picture elsewhere is not fetched
    }
    // A failed decode leaves picture empty, so a later PHOTO line can still be tried.
    decodeBase64(data, item.picture);
}

} // namespace

bool VCardReader::read(const std::string &text, PimItem &item)
{
    const std::vector<std::string> lines = unfold(text);
    bool inside = false;
    bool ended = false;
    // The copy starts from the caller's fields, so properties absent from the card keep their old
    // values, and a picture or mobile number already present is not replaced.
    PimItem read = item;
    int homeNumbers = 0;
    int workNumbers = 0;
    for (const std::string &line : lines) {
        Property property;
        if (!parseLine(line, property))
            continue;
        if (!inside) {
            // BEGIN and END compare case-insensitively; a further BEGIN inside the block is
            // ignored like any unknown property.
            if (property.name == "BEGIN" && upper(property.value) == "VCARD")
                inside = true;
            continue;
        }
        if (property.name == "END" && upper(property.value) == "VCARD") {
            ended = true;
            break;
        }
        if (property.name == "FN") {
            read.fileAs = textValue(property.value);
        } else if (property.name == "N") {
            const std::vector<std::string> parts = splitValue(property.value, ';');
            read.lastName = parts[0];
            // N is "family;given;...", and only the first two parts are kept; a missing given name
            // becomes empty.
            read.firstName = parts.size() > 1 ? parts[1] : std::string();
        } else if (property.name == "TEL") {
            const std::string number = textValue(property.value);
            // CELL wins over HOME and WORK on the same line.
            if (hasType(property, "CELL")) {
                if (read.mobile.empty())
                    read.mobile = number;
            }
            else if (hasType(property, "HOME"))
                addNumber(homeNumbers, read.home, read.home2, number);
            else if (hasType(property, "WORK"))
                addNumber(workNumbers, read.business, read.business2, number);
        } else if (property.name == "PHOTO" && read.picture.empty()) {
            readPhoto(property, read);
        }
    }
    // Without END:VCARD, which includes text with no BEGIN, item stays untouched.
    if (!ended)
        return false;
    item = read;
    return true;
}
