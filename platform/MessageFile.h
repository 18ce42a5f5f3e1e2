#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <cstddef>
#include <cstdint>
#include <string>

// One message of the message stores as a file a person can read and edit: RFC 5322 header
// lines, a blank line and the body in UTF-8.
//
//   From: "Anna Berg" <+4917012345>
//   Subject: Lunch?
//   Date: Mon, 14 Dec 2026 12:30:00 +0000
//   X-Message-Flags: read fromMe
//   X-Message-Status: 10000000
//   Content-Type: text/plain; charset=utf-8
//
//   See you at one.
//
// Date is the delivery time; X-Message-Flags holds the words of the message flags, and
// X-Message-Status the message status in hex. Reading never fails on content: a missing
// or unreadable header leaves its field empty (or 0), unknown headers and flag words are
// ignored.
class KESTROPLATFORM_EXPORT MessageFile
{
public:
    // Message flags and their words in X-Message-Flags.
    enum : DWORD {
        MSGFLAG_READ = 0x1,       // "read"
        MSGFLAG_UNMODIFIED = 0x2, // "unmodified"
        MSGFLAG_UNSENT = 0x8,     // "unsent"
        MSGFLAG_FROMME = 0x20     // "fromMe"
    };

    // A longer file is no message: it is not read.
    static const std::size_t MaxFileSize = 16 * 1024 * 1024;

    DWORD flags = 0;                // MSGFLAG_* bits
    DWORD status = 0;               // the message status
    std::string senderName;         // UTF-8
    std::string senderAddress;      // UTF-8
    std::string subject;            // UTF-8
    std::int64_t deliveryTime = 0;  // seconds since 1970-01-01 00:00 UTC
    std::string body;               // UTF-8, as it stands after the blank line

    // The fields of a file's text.
    static MessageFile parse(const std::string &text);
    // The file's text.
    std::string format() const;
    // `text` with its X-Message-Flags header set to `flags`; every other byte is kept.
    static std::string withFlags(const std::string &text, DWORD flags);
};
