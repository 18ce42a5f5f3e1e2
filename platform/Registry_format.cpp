/*
 * Turns the registry text file into a list of keys and turns that list back into text. parse()
 * reads the text line by line: a section line chooses the current key, and each value line after
 * it is read with unquote() and parseData(). Lines that do not parse are skipped. serialize()
 * writes the "REGEDIT4" header and then each key with its values, using quote() and dataText().
 * The escapes quote() writes are the ones unquote() reads back, so a string survives a round trip
 * through the file.
 */
#include "Registry_p.h"

#include <cstdio>

namespace RegistryStore {

// --- the file format -------------------------------------------------------------------

// Quoted strings escape backslash and quote; newline and carriage return are written as
// \n and \r so that every value stays on its line.
std::string quote(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// Reads a quoted string starting at line[pos] (the opening quote); pos ends after the
// closing quote. False when the string is not closed.
static bool unquote(const std::string &line, size_t &pos, std::string &out)
{
    // The caller must point pos at the opening quote; anything else fails at once.
    if (pos >= line.size() || line[pos] != '"')
        return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (++pos >= line.size())
                return false;
            const char e = line[pos];
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
            continue;
        }
        out += c;
    }
    // The line ended without a closing quote, or ended right after a backslash.
    return false;
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

static std::string trimmed(const std::string &s)
{
    size_t b = 0;
    size_t e = s.size();
    // Carriage returns are trimmed as well, so files with CRLF line ends parse the same.
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// The data after "=": "text", dword:0000002a or hex:01,02,ff. False when malformed.
static bool parseData(const std::string &text, Registry::Value &value)
{
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        std::string s;
        // Only blanks may follow the closing quote; "a"x is refused.
        if (!unquote(text, pos, s) || !trimmed(text.substr(pos)).empty())
            return false;
        value.type = Registry::String;
        value.string = s;
        return true;
    }
    if (text.compare(0, 6, "dword:") == 0) {
        const std::string digits = trimmed(text.substr(6));
        // No more than 8 hex digits (32 bits) are allowed; "2a" gives n = 0x2a = 42.
        if (digits.empty() || digits.size() > 8)
            return false;
        DWORD n = 0;
        for (char c : digits) {
            const int d = hexDigit(c);
            if (d < 0)
                return false;
            n = (n << 4) | static_cast<DWORD>(d);
        }
        value.type = Registry::DWord;
        value.dword = n;
        return true;
    }
    if (text.compare(0, 4, "hex:") == 0) {
        std::vector<uint8_t> bytes;
        std::string byte;
        // The added comma ends the last byte. "01, 2,ff" gives 01 02 ff: a one-digit byte is
        // allowed, blanks are dropped anywhere, and a three-character byte such as "abc" fails.
        const std::string list = text.substr(4) + ",";
        for (char c : list) {
            if (c == ' ' || c == '\t')
                continue;
            if (c != ',') {
                byte += c;
                continue;
            }
            if (byte.empty())
                continue; // "hex:" with no bytes, or a trailing comma
            if (byte.size() > 2 || hexDigit(byte[0]) < 0 || (byte.size() == 2 && hexDigit(byte[1]) < 0))
                return false;
            bytes.push_back(static_cast<uint8_t>(byte.size() == 2 ? hexDigit(byte[0]) * 16 + hexDigit(byte[1])
                                                                  : hexDigit(byte[0])));
            byte.clear();
        }
        value.type = Registry::Binary;
        value.bytes = bytes;
        return true;
    }
    return false;
}

// Lines that do not parse (unknown roots, broken quotes, unknown data types, text outside
// a section) are skipped; the rest of the file still loads.
std::vector<Key> parse(const std::string &text)
{
    std::vector<Key> keys;
    Key *current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        // A long hex list may go on over lines that end with a backslash.
        while (line.size() > 1 && line.back() == '\\' && line.find("=hex:") != std::string::npos && pos < text.size()) {
            end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            line = line.substr(0, line.size() - 1) + trimmed(text.substr(pos, end - pos));
            pos = end + 1;
        }
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            current = nullptr;
            // current is cleared first, so the values under a broken or unknown section are
            // dropped rather than added to the previous key.
            if (line.back() != ']' || line.size() < 3)
                continue;
            // The section name in the same form fullPath() gives: no empty parts.
            const std::string inner = line.substr(1, line.size() - 2);
            const std::string root = inner.substr(0, inner.find('\\'));
            if (!knownRoot(root))
                continue;
            std::string path = root;
            std::string part;
            // Empty parts are collapsed: "[HKEY_USERS\\A\\\\B\\]" gives the path
            // "HKEY_USERS\\A\\B".
            for (size_t i = root.size(); i <= inner.size(); ++i) {
                if (i == inner.size() || inner[i] == '\\') {
                    if (!part.empty())
                        path += "\\" + part;
                    part.clear();
                } else {
                    part += inner[i];
                }
            }
            // When a section appears again, its values go to the key findKey returns for that
            // path.
            current = findKey(keys, path);
            if (!current) {
                keys.push_back(Key{path, {}});
                // current is taken after push_back because growing the vector can move its
                // elements.
                current = &keys.back();
            }
            continue;
        }
        if (!current)
            continue;
        std::string name;
        size_t p = 0;
        // "@" stands for the default value, whose name is empty; serialize writes it the same way.
        if (line[0] == '@') {
            p = 1;
        } else if (!unquote(line, p, name)) {
            continue;
        }
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
            ++p;
        if (p >= line.size() || line[p] != '=')
            continue;
        Registry::Value value;
        if (!parseData(trimmed(line.substr(p + 1)), value))
            continue;
        // When a value name appears twice in a key, the later line wins.
        if (NamedValue *v = findValue(*current, name))
            v->value = value;
        else
            current->values.push_back(NamedValue{name, value});
    }
    return keys;
}

std::string dataText(const Registry::Value &value)
{
    char buffer[16];
    switch (value.type) {
    case Registry::String:
        return quote(value.string);
    case Registry::DWord:
        // This gives 8 lowercase hex digits, so 42 is written as dword:0000002a. The text plus its
        // terminating zero takes 15 bytes, which fits the buffer.
        std::snprintf(buffer, sizeof buffer, "dword:%08x", value.dword);
        return buffer;
    case Registry::Binary: {
        std::string out = "hex:";
        for (size_t i = 0; i < value.bytes.size(); ++i) {
            // Only bytes after the first get a comma before them. Empty data writes "hex:", which
            // parseData reads back as empty binary.
            std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", value.bytes[i]);
            out += buffer;
        }
        return out;
    }
    case Registry::None:
        break;
    }
    // A value with type None gives empty text, and parseData refuses empty text, so such a value
    // is gone once the file is read again.
    return std::string();
}

std::string serialize(const std::vector<Key> &keys)
{
    // Keys are written in vector order, each section after a blank line.
    std::string out = "REGEDIT4\n";
    for (const Key &k : keys) {
        out += "\n[" + k.path + "]\n";
        for (const NamedValue &v : k.values)
            out += (v.name.empty() ? std::string("@") : quote(v.name)) + "=" + dataText(v.value) + "\n";
    }
    return out;
}

} // namespace RegistryStore
