// What the run command builds (the target KestroRun, whose files the build lists in
// KestroRun.files) against what the default application directory names or loads: the
// launcher and the Today item, every provider of its provider list, every configurator
// plug-in of its catalogue and the built-in one the widget selector loads for
// "Application Configuration", and the program that lays out the person's copy of it.
// A plug-in left out of the run is missed only when a person opens its screen.

#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <QtTest>

class tst_RunTargets : public QObject
{
    Q_OBJECT

private slots:
    void runBuildsWhatTheApplicationDirectoryLoads();

private:
    // The values of `attribute` on every `element` of a file of the default directory.
    static QStringList valuesIn(const char *file, const char *element, const char *attribute)
    {
        QFile f(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/") + QLatin1String(file));
        QDomDocument doc;
        if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f))
            return {QStringLiteral("(cannot read %1)").arg(QLatin1String(file))};
        QStringList values;
        const QDomNodeList elements = doc.elementsByTagName(QLatin1String(element));
        for (int i = 0; i < elements.count(); ++i) {
            const QString value = elements.at(i).toElement().attribute(QLatin1String(attribute));
            if (!value.isEmpty())
                values << value;
        }
        return values;
    }
    // The library a ".dll" name of the application directory's files stands for.
    static QString library(const QString &folder, QString stored)
    {
        stored.replace(QRegularExpression(QStringLiteral("\\.dll$"), QRegularExpression::CaseInsensitiveOption),
                       QStringLiteral(".so"));
        return QStringLiteral(KESTROX_APP_DIR "/") + folder + stored;
    }
};

void tst_RunTargets::runBuildsWhatTheApplicationDirectoryLoads()
{
    QFile list(QStringLiteral(KESTROX_BINARY_DIR "/KestroRun.files"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QSet<QString> built;
    for (const QByteArray &line : list.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            built.insert(QString::fromUtf8(line.trimmed()));
    }

    QStringList needed{QStringLiteral(KESTROX_APP_DIR "/KSTR"), QStringLiteral(KESTROX_APP_DIR "/libKestroTodayItem.so"),
                       QStringLiteral(KESTROX_BINARY_DIR "/bin/KestroTodayHost"),
                       QStringLiteral(KESTROX_BINARY_DIR "/bin/KestroAppDirUpdate")};
    for (const QString &provider : valuesIn("providers/providers.xml", "Provider", "File"))
        needed << library(QStringLiteral("providers/"), provider);
    QStringList configurators = valuesIn("widgets.xml", "Widget", "Configurator");
    configurators << QStringLiteral("KSConfigurators.dll");
    for (const QString &configurator : configurators)
        needed << library(QStringLiteral("configurators/"), configurator);

    QStringList missing;
    for (const QString &file : qAsConst(needed)) {
        if (!built.contains(file))
            missing << file;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not built by the run: ") + missing.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(tst_RunTargets)
#include "tst_RunTargets.moc"
