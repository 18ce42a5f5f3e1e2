#pragma once

// What the tests of the Pocket Outlook commands share: the core with the main and the
// command provider over a temporary application directory, answers to the windows they
// open, the texts of item files (tasks, appointments, contacts, pictures) written into the
// device's PIM store, and KSCmd calls whose callback leaves its arguments as JSON.

#include "CommandFixture.h"
#include "FlickList.h"
#include "Journal.h"
#include "MessageBoxes.h"
#include "ModalAnswerer.h"
#include "PimDate.h"
#include "PimStore.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <cmath>

inline PimDate::Parts parts(double number)
{
    return PimDate::toParts(number);
}

// "YYYYMMDD" or "YYYYMMDDTHHMMSS" (floating: local) of a date number.
inline QByteArray icalDate(double number, bool withTime)
{
    const PimDate::Parts p = parts(number);
    QString text = QStringLiteral("%1%2%3")
                       .arg(p.year, 4, 10, QLatin1Char('0'))
                       .arg(p.month, 2, 10, QLatin1Char('0'))
                       .arg(p.day, 2, 10, QLatin1Char('0'));
    if (withTime)
        text += QStringLiteral("T%1%2%3")
                    .arg(p.hour, 2, 10, QLatin1Char('0'))
                    .arg(p.minute, 2, 10, QLatin1Char('0'))
                    .arg(p.second, 2, 10, QLatin1Char('0'));
    return text.toLatin1();
}

// A date number as the listings show it with that picture.
inline QString shown(double number, const QString &picture)
{
    const PimDate::Parts p = parts(number);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute)).toString(picture);
}

inline QString shown(double number, const char *picture)
{
    return shown(number, QString::fromLatin1(picture));
}

inline QByteArray task(const QByteArray &subject, double due, double start = -1, bool complete = false)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:" + subject + "\r\n";
    if (start >= 0)
        text += "DTSTART;VALUE=DATE:" + icalDate(start, false) + "\r\n";
    text += "DUE;VALUE=DATE:" + icalDate(due, false) + "\r\n";
    if (complete)
        text += "STATUS:COMPLETED\r\n";
    return text + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

inline QByteArray appointment(const QByteArray &subject, double start, const QByteArray &rule = QByteArray())
{
    QByteArray text = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:" + subject + "\r\nDTSTART:" + icalDate(start, true)
        + "\r\nDTEND:" + icalDate(start + 1.0 / 24, true) + "\r\n";
    if (!rule.isEmpty())
        text += "RRULE:" + rule + "\r\n";
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

inline QByteArray vcard(const QByteArray &fn, const QByteArray &lines = QByteArray())
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + fn + "\r\n" + lines + "END:VCARD\r\n";
}

inline QByteArray pngBase64(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(200, 10, 10));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

struct PocketOutlookFixture
{
    // The day and month names and the AM/PM markers of the listings are the locale's: C.
    bool startTestCase()
    {
        if (!ManagerFixture::initTestCase())
            return false;
        QLocale::setDefault(QLocale::c());
        return true;
    }
    bool startTest()
    {
        if (!f.init())
            return false;
        now = PimDate::now();
        today = std::floor(now);
        return true;
    }
    void endTest()
    {
        answer.stop();
        Journal::setHook(nullptr);
        f.cleanup();
    }

    bool writeItem(const QString &relative, const QByteArray &text)
    {
        const QString path = QString::fromStdString(PimStore::folderPath()) + QLatin1Char('/') + relative;
        QSaveFile file(path);
        return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
            && file.write(text) == text.size() && file.commit();
    }

    // Runs a KSCmd call; its callback `cb` leaves its arguments as JSON in `out`.
    QString call(const QString &script)
    {
        f.run("var out = 'none'; var o = {};"
              "function cb() { out = JSON.stringify(Array.prototype.slice.call(arguments)); }");
        f.run(script);
        f.settle();
        return f.run("out").toString();
    }
    QString call(const char *script) { return call(QString::fromUtf8(script)); }

    // A tap on row i, scrolled into view; false when there is no such row (inside the picker's
    // loop no check can end the test: the checks of what the picker gave fail then).
    static bool tapRow(FlickList *list, int i)
    {
        IFlickListItem *item = list->item(i);
        if (!item)
            return false;
        ListTaps::tap(list, item, QPointF(20, item->height() / 2));
        return true;
    }

    QStringList boxes() const
    {
        QStringList out;
        for (const MessageBoxes::Record &r : MessageBoxes::records())
            out << QString::fromStdString(r.title) + QLatin1Char('|') + QString::fromStdString(r.text);
        return out;
    }

    CommandFixture f;
    ModalAnswerer answer;
    double now = 0;
    double today = 0;
};
