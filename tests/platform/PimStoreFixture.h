#pragma once

// What the PIM store's tests share: local times in a fixed zone, the texts of item files
// (an appointment, a contact), and a device folder of their own under a temporary folder,
// made anew for every test, where the store's item files are written.

#include "DeviceFolder.h"
#include "PimDate.h"
#include "PimStore.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

// Central European time as a POSIX rule, so local times do not depend on the machine.
const char *const TestZone = "CET-1CEST,M3.5.0,M10.5.0/3";

inline double date(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
{
    PimDate::Parts p;
    p.year = y;
    p.month = m;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    return PimDate::fromParts(p);
}

// An iCalendar UTC time text for a local date number.
inline QByteArray icalLocal(double number)
{
    const PimDate::Parts p = PimDate::toParts(number);
    return QStringLiteral("%1%2%3T%4%5%6")
        .arg(p.year, 4, 10, QLatin1Char('0'))
        .arg(p.month, 2, 10, QLatin1Char('0'))
        .arg(p.day, 2, 10, QLatin1Char('0'))
        .arg(p.hour, 2, 10, QLatin1Char('0'))
        .arg(p.minute, 2, 10, QLatin1Char('0'))
        .arg(p.second, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

inline QByteArray eventText(const QByteArray &summary, double start, const QByteArray &rule = QByteArray())
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:" + summary + "\r\nDTSTART:"
        + icalLocal(start) + "\r\nDTEND:" + icalLocal(start + 1.0 / 24) + "\r\n";
    if (!rule.isEmpty())
        text += "RRULE:" + rule + "\r\n";
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// A local date number as an ISO text ("2026-01-05T10:30:00").
inline QString shownDate(double number)
{
    const PimDate::Parts p = PimDate::toParts(number);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second)).toString(Qt::ISODate);
}

inline QByteArray contact(const QByteArray &name)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nN:" + name + ";;;;\r\nEND:VCARD\r\n";
}

struct PimStoreFixture
{
    // Sets the local zone; whether the temporary folder is there.
    bool startTestCase()
    {
        qputenv("TZ", TestZone);
        tzset();
        return deviceDir.isValid();
    }
    // An empty device folder for the next test.
    void newDeviceFolder()
    {
        QDir(deviceDir.path() + QStringLiteral("/device")).removeRecursively();
        qputenv("KESTRO_DEVICE_DIR", (deviceDir.path() + QStringLiteral("/device")).toLocal8Bit());
        DeviceFolder::reset();
    }

    // An item file of the store, by its path inside the store's folder; whether it was written.
    bool writeItem(const QString &relative, const QByteArray &text)
    {
        const QString path = pim(relative);
        QSaveFile f(path);
        return QDir().mkpath(QFileInfo(path).absolutePath()) && f.open(QIODevice::WriteOnly)
            && f.write(text) == text.size() && f.commit();
    }
    QString pim(const QString &relative) const
    {
        return QString::fromStdString(PimStore::folderPath()) + QLatin1Char('/') + relative;
    }

    QTemporaryDir deviceDir;
};
