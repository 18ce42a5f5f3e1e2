#pragma once

#include <QString>

// What reading an outside document came to: whole, or the first fault with its place (the
// file as its reader names it, 1-based line and column, the reader's message). A caller
// cannot drop it unread: every reader of an outside document says a fault its own way
// (a note, a box, a log line).
class [[nodiscard]] OutsideXmlResult
{
public:
    // A whole reading.
    OutsideXmlResult() = default;
    // A fault at `line` and `column` of `file`.
    OutsideXmlResult(const QString &file, int line, int column, const QString &message);

    bool isWhole() const { return message.isEmpty(); }
    explicit operator bool() const { return isWhole(); }
    // "file, line 3, column 7: message", or "whole" for a whole reading.
    QString toString() const;

    QString file;     // as the reader names it
    int line = 0;     // of the fault, from 1 (0 for a whole reading)
    int column = 0;   // of the fault, from 1 (0 for a whole reading)
    QString message;  // empty for a whole reading
};
