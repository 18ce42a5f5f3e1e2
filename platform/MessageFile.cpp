/*
 * Reads and writes a mail message kept as text: a header block of "Name: value" lines, a blank
 * line, then the body. parse splits off the header block, unfolds its lines into name and value
 * records, and picks out sender, subject, date, flags and status by name without regard to case.
 * format writes those fields back in a fixed order with the date in UTC. withFlags rewrites only
 * the flags header of an existing text and keeps every other byte. The flag words and the month
 * and day names are tables used both ways, so what format writes, parse reads back.
 */
#include "MessageFile.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const char *const FlagsHeader = "X-Message-Flags";

struct FlagWord
{
    DWORD bit;
    const char *word;
};

// Each flag bit with its word in the flags header; parseFlags and formatFlags both walk this
// table, so a bit missing here is neither read nor written.
const FlagWord FlagWords[] = {{MessageFile::MSGFLAG_READ, "read"},
                              {MessageFile::MSGFLAG_FROMME, "fromMe"},
                              {MessageFile::MSGFLAG_UNSENT, "unsent"},
                              {MessageFile::MSGFLAG_UNMODIFIED, "unmodified"}};

const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive equality (ASCII letters only) of the whole of `a` with the whole of `b`: "from"
// matches "From", but "Fro" does not.
bool sameText(const std::string &a, const char *b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return i == a.size() && !b[i];
}

// A carriage return is trimmed too, since lines are cut at "\n" and a CRLF line keeps its "\r".
std::string trimmed(const std::string &s)
{
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t' || s[begin] == '\r'))
        ++begin;
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r'))
        --end;
    return s.substr(begin, end - begin);
}

// A header value on one line: line breaks would start a new header or the body.
std::string oneLine(const std::string &s)
{
    std::string out = s;
    for (char &c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// Where the header block ends: the offset of the blank line's first byte, and the offset
// of the body behind it (text.size() for both when there is no blank line).
void splitHeader(const std::string &text, size_t &headerEnd, size_t &bodyStart)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        const size_t lineEnd = eol == std::string::npos ? text.size() : eol;
        // A line that is empty or holds only "\r" ends the header block, so both LF and CRLF files
        // split; a text that starts with a blank line gets headerEnd 0.
        const bool blank = lineEnd == pos || (lineEnd == pos + 1 && text[pos] == '\r');
        if (blank) {
            headerEnd = pos;
            bodyStart = eol == std::string::npos ? text.size() : eol + 1;
            return;
        }
        if (eol == std::string::npos)
            break;
        pos = eol + 1;
    }
    headerEnd = bodyStart = text.size();
}

struct Header
{
    std::string name;
    std::string value;  // unfolded
    size_t begin = 0;   // first byte of the header line
    size_t end = 0;     // one past its last line (continuation lines included)
};

std::vector<Header> headers(const std::string &text, size_t headerEnd)
{
    std::vector<Header> out;
    size_t pos = 0;
    while (pos < headerEnd) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos || eol > headerEnd)
            eol = headerEnd;
        const std::string line = text.substr(pos, eol - pos);
        const size_t next = eol < headerEnd ? eol + 1 : headerEnd;
        // A line starting with a space or tab continues the previous header: its trimmed text is
        // joined on with one space, and that header's end moves past it. Such a line before any
        // header becomes a header of its own.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !out.empty()) {
            out.back().value += " " + trimmed(line);
            out.back().end = next;
        } else {
            const size_t colon = line.find(':');
            Header h;
            h.begin = pos;
            h.end = next;
            // A line without a colon stays in the list with an empty name, so it matches no field
            // but its bytes are still accounted for in withFlags.
            if (colon != std::string::npos) {
                h.name = trimmed(line.substr(0, colon));
                h.value = trimmed(line.substr(colon + 1));
            }
            out.push_back(h);
        }
        pos = next;
    }
    return out;
}

// `"Name" <address>`, `Name <address>`, `<address>` or a bare address.
void parseFrom(const std::string &value, std::string &name, std::string &address)
{
    // The last "<" and ">" delimit the address; when either is missing or they are reversed, the
    // whole value is the address and the name is empty.
    const size_t open = value.rfind('<');
    const size_t close = value.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        name.clear();
        address = trimmed(value);
        return;
    }
    address = trimmed(value.substr(open + 1, close - open - 1));
    std::string n = trimmed(value.substr(0, open));
    if (n.size() >= 2 && n.front() == '"' && n.back() == '"') {
        std::string unquoted;
        // Inside the quotes a backslash takes the next character as it is, except just before the
        // closing quote, so "A \"B\"" gives the name A "B".
        for (size_t i = 1; i + 1 < n.size(); ++i) {
            if (n[i] == '\\' && i + 2 < n.size())
                ++i;
            unquoted += n[i];
        }
        n = unquoted;
    }
    name = n;
}

std::string formatFrom(const std::string &name, const std::string &address)
{
    // Writes the form parseFrom reads back. A non-empty name is quoted with its quotes and
    // backslashes escaped, and line breaks in either part become spaces.
    std::string out;
    if (!name.empty()) {
        out += '"';
        for (char c : oneLine(name)) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += "\" ";
    }
    return out + "<" + oneLine(address) + ">";
}

bool readNumber(const std::string &s, size_t &pos, int &value, size_t maxDigits)
{
    size_t digits = 0;
    value = 0;
    // Stops after maxDigits digits even when more follow, so reading "20261" with 4 digits gives
    // 2026 and leaves pos at the "1"; returns false when no digit is there.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digits < maxDigits) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

void skipBlanks(const std::string &s, size_t &pos)
{
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == ','))
        ++pos;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March so that the leap day falls last. Year 1970, month 1, day 1
    // gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "[Mon, ]14 Dec 2026 12:30[:00] +0100" (also "GMT", "UT", "Z"); false when unreadable.
bool parseDate(const std::string &value, std::int64_t &seconds)
{
    size_t pos = 0;
    skipBlanks(value, pos);
    // Anything up to the first comma is taken as the day name and skipped without being checked.
    const size_t comma = value.find(',');
    if (comma != std::string::npos)
        pos = comma + 1;
    skipBlanks(value, pos);
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!readNumber(value, pos, day, 2) || day < 1 || day > 31)
        return false;
    skipBlanks(value, pos);
    int month = -1;
    for (int i = 0; i < 12; ++i) {
        if (value.size() >= pos + 3 && sameText(value.substr(pos, 3), Months[i]))
            month = i;
    }
    if (month < 0)
        return false;
    pos += 3;
    skipBlanks(value, pos);
    if (!readNumber(value, pos, year, 4))
        return false;
    skipBlanks(value, pos);
    if (!readNumber(value, pos, hour, 2) || pos >= value.size() || value[pos] != ':')
        return false;
    ++pos;
    if (!readNumber(value, pos, minute, 2))
        return false;
    if (pos < value.size() && value[pos] == ':') {
        ++pos;
        if (!readNumber(value, pos, second, 2))
            return false;
    }
    if (hour > 23 || minute > 59 || second > 60)
        return false;
    skipBlanks(value, pos);
    int offsetMinutes = 0;
    // Only a signed four-digit offset is read; "GMT", "UT", "Z" or any other trailing text leaves
    // the offset at 0. "+0130" gives 1*60+30 = 90 minutes, which are subtracted to turn the local
    // reading into UTC.
    if (pos < value.size() && (value[pos] == '+' || value[pos] == '-')) {
        const int sign = value[pos] == '-' ? -1 : 1;
        ++pos;
        int zone = 0;
        const size_t start = pos;
        if (!readNumber(value, pos, zone, 4) || pos - start != 4)
            return false;
        offsetMinutes = sign * ((zone / 100) * 60 + zone % 100);
    }
    seconds = daysFromCivil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day)) * 86400
        + hour * 3600 + minute * 60 + second - static_cast<std::int64_t>(offsetMinutes) * 60;
    return true;
}

std::string formatDate(std::int64_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    tm utc{};
    if (!gmtime_r(&t, &utc))
        return std::string();
    char buffer[64];
    // The date is always written in UTC with a +0000 offset, which parseDate reads back to the
    // same seconds; a time gmtime_r cannot convert gives an empty date.
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000", Days[utc.tm_wday], utc.tm_mday,
                  Months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

DWORD parseFlags(const std::string &value)
{
    DWORD flags = 0;
    std::string word;
    // The loop runs one step past the end with a space, so the last word is matched too. Words are
    // compared with case, and unknown ones are ignored.
    for (size_t i = 0; i <= value.size(); ++i) {
        const char c = i < value.size() ? value[i] : ' ';
        if (c == ' ' || c == '\t' || c == ',') {
            for (const FlagWord &f : FlagWords) {
                if (word == f.word)
                    flags |= f.bit;
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return flags;
}

std::string formatFlags(DWORD flags)
{
    std::string out;
    for (const FlagWord &f : FlagWords) {
        if (flags & f.bit)
            out += (out.empty() ? "" : " ") + std::string(f.word);
    }
    return out;
}

} // namespace

MessageFile MessageFile::parse(const std::string &text)
{
    MessageFile m;
    size_t headerEnd = 0;
    size_t bodyStart = 0;
    splitHeader(text, headerEnd, bodyStart);
    for (const Header &h : headers(text, headerEnd)) {
        if (sameText(h.name, "From")) {
            parseFrom(h.value, m.senderName, m.senderAddress);
        } else if (sameText(h.name, "Subject")) {
            m.subject = h.value;
        } else if (sameText(h.name, "Date")) {
            // An unreadable date resets the time to 0, even when an earlier Date header was read;
            // for every field, a later header overwrites an earlier one.
            if (!parseDate(h.value, m.deliveryTime))
                m.deliveryTime = 0;
        } else if (sameText(h.name, FlagsHeader)) {
            m.flags = parseFlags(h.value);
        } else if (sameText(h.name, "X-Message-Status")) {
            // The status is hexadecimal with an optional 0x and at most eight digits: "0x1F" gives
            // 31, and any other character makes it 0.
            std::string hex = h.value;
            if (hex.size() > 2 && hex[0] == '0' && lower(hex[1]) == 'x')
                hex = hex.substr(2);
            DWORD status = 0;
            bool ok = !hex.empty() && hex.size() <= 8;
            for (char c : hex) {
                const char l = lower(c);
                if (l >= '0' && l <= '9')
                    status = status * 16 + static_cast<DWORD>(l - '0');
                else if (l >= 'a' && l <= 'f')
                    status = status * 16 + static_cast<DWORD>(l - 'a' + 10);
                else
                    ok = false;
            }
            m.status = ok ? status : 0;
        }
    }
    m.body = text.substr(bodyStart);
    return m;
}

std::string MessageFile::format() const
{
    char status[16];
    // Eight upper-case hex digits without 0x, which parse reads back: 31 is written as "0000001F".
    std::snprintf(status, sizeof status, "%08X", static_cast<unsigned>(this->status));
    std::string out;
    out += "From: " + formatFrom(senderName, senderAddress) + "\n";
    out += "Subject: " + oneLine(subject) + "\n";
    out += "Date: " + formatDate(deliveryTime) + "\n";
    out += std::string(FlagsHeader) + ": " + formatFlags(flags) + "\n";
    out += "X-Message-Status: " + std::string(status) + "\n";
    out += "Content-Type: text/plain; charset=utf-8\n";
    out += "\n";
    out += body;
    return out;
}

std::string MessageFile::withFlags(const std::string &text, DWORD flags)
{
    size_t headerEnd = 0;
    size_t bodyStart = 0;
    splitHeader(text, headerEnd, bodyStart);
    const std::string line = std::string(FlagsHeader) + ": " + formatFlags(flags) + "\n";
    // The first flags header is replaced and any further one dropped, so the new flags
    // are the ones a reader finds.
    std::string out;
    size_t copied = 0;
    bool replaced = false;
    for (const Header &h : headers(text, headerEnd)) {
        if (!sameText(h.name, FlagsHeader))
            continue;
        // Bytes between flags headers are copied as they are; each flags header, with its
        // continuation lines, is cut out from h.begin to h.end.
        out += text.substr(copied, h.begin - copied);
        if (!replaced)
            out += line;
        replaced = true;
        copied = h.end;
    }
    if (replaced)
        return out + text.substr(copied);
    // No such header yet: it goes last in the header block. A file without a blank line
    // is all header; one is added so the body stays empty.
    if (headerEnd == text.size()) {
        std::string head = text;
        if (!head.empty() && head.back() != '\n')
            head += '\n';
        return head + line + "\n";
    }
    // Otherwise headerEnd is the blank line's first byte, just after the previous header's
    // newline, so the flags line lands right before the blank line.
    return text.substr(0, headerEnd) + line + text.substr(headerEnd);
}
