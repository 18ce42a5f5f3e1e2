/*
 * Maps RegularFile's checks and reads onto StateFile's three statuses: read() and check() clamp
 * the limit with bound(), hand the encoded path to RegularFile, and status() turns its Problem
 * into Read, Missing or Unusable, filling the optional message only for Unusable.
 */
#include "StateFile.h"

#include "RegularFile.h"

#include <QFile>

#include <limits>

namespace {

// The bound in bytes, no more than a QByteArray holds.
size_t bound(qint64 limit)
{
    // For example, a limit of 5000000000 becomes 2147483647, and a negative limit becomes 0.
    return static_cast<size_t>(qBound<qint64>(0, limit, std::numeric_limits<int>::max()));
}

StateFile::Status status(RegularFile::Problem problem, qint64 limit, QString *text)
{
    switch (problem) {
    case RegularFile::NoProblem:
        return StateFile::Read;
    case RegularFile::Missing:
        return StateFile::Missing;
    case RegularFile::NotRegular:
        if (text)
            *text = QStringLiteral("is not a regular file");
        break;
    case RegularFile::TooLarge:
        if (text)
            *text = QStringLiteral("is larger than %1 bytes").arg(limit);
        break;
    case RegularFile::Unreadable:
        if (text)
            *text = QStringLiteral("cannot be read");
        break;
    }
    return StateFile::Unusable;
}

} // namespace

StateFile::Status StateFile::read(const QString &path, qint64 limit, QByteArray &bytes, QString *problem)
{
    bytes.clear();
    std::string contents;
    // Starts as Missing so that an empty path, which skips the read, reports Missing.
    RegularFile::Problem found = RegularFile::Missing;
    if (!path.isEmpty())
        RegularFile::read(QFile::encodeName(path).toStdString(), bound(limit), contents, found);
    const Status result = status(found, limit, problem);
    // Only Read copies the contents, so bytes stays empty for any other status.
    if (result == Read)
        bytes = QByteArray(contents.data(), int(contents.size()));
    return result;
}

StateFile::Status StateFile::check(const QString &path, qint64 limit, QString *problem)
{
    if (path.isEmpty())
        return Missing;
    return status(RegularFile::check(QFile::encodeName(path).toStdString(), bound(limit)), limit, problem);
}
