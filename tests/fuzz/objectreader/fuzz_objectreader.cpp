// The quick object-file reader against Qt's XML reader: for every document the quick reader
// takes, Qt's reader must find no error and make exactly the same calls (names,
// attributes, text, locator positions). A difference aborts, so it is a finding.

#include "KSObjectFileReader.h"
#include "ReaderCalls.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), static_cast<int>(size));
    ReaderCalls quick;
    if (!KSObjectFileReader::parse(document, &quick)) {
        if (!quick.lines().isEmpty()) {
            std::fprintf(stderr, "the quick reader declined after making calls\n");
            std::abort();
        }
        return 0;
    }
    ReaderCalls qt;
    const bool clean = ReaderCalls::readWithQt(document, &qt);
    if (!clean || quick.lines() != qt.lines()) {
        std::fprintf(stderr, "the quick reader took a document Qt's reader reads otherwise:\nquick:\n%s\nQt:\n%s\n",
                     qPrintable(quick.lines().join(QLatin1Char('\n'))), qPrintable(qt.lines().join(QLatin1Char('\n'))));
        std::abort();
    }
    return 0;
}
