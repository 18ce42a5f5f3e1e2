// The widget authors' guide, docs/widgets.md, and its samples: every sample the guide
// shows is, word for word, a file of the default application directory; each one opens as
// a widget on the Today screen without a message box; and the tutorial's counter counts
// taps, keeps its count across a restart of the engine and forgets it when it is closed.
// How the samples look is not asserted.

#include "KSText.h"
#include "ManagerFixture.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

struct Sample
{
    QString file;  // relative to the application directory
    QString shown; // the guide's code block
};

// The guide marks each sample's code block with the line "<!-- sample: FILE -->".
QList<Sample> guideSamples()
{
    QFile guide(QStringLiteral(KESTROX_SOURCE_DIR "/docs/widgets.md"));
    if (!guide.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(guide.readAll());
    static const QRegularExpression marked(QStringLiteral("^<!-- sample: (\\S+) -->\\n```xml\\n(.*?)\\n```$"),
                                           QRegularExpression::MultilineOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    QList<Sample> samples;
    auto it = marked.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        samples << Sample{m.captured(1), m.captured(2)};
    }
    return samples;
}

QString sourceFile(const QString &relative)
{
    return QStringLiteral(KESTROX_SOURCE_DIR "/appdir/") + relative;
}

} // namespace

class tst_WidgetGuide : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ManagerFixture::initTestCase()); }
    void init() { QVERIFY(f.init(true)); }
    void cleanup() { f.cleanup(); }

    void guideShowsTheSampleFiles();
    void samplesOpenAsWidgets_data();
    void samplesOpenAsWidgets();
    void counterKeepsItsCount();
    void tutorialCardsGoBackIntoTheBar_data();
    void tutorialCardsGoBackIntoTheBar();

private:
    // Adds a widget to the catalogue of the application directory, before start-up.
    bool addWidget(const QString &uniqueId, const QString &file, const QString &icon)
    {
        QByteArray catalogue = ManagerFixture::read(f.path("widgets.xml"));
        catalogue.replace("</Widgets>", QStringLiteral("<Widget UniqueId=\"%1\" Widget=\"%2\" Icon=\"%3\"/></Widgets>")
                                            .arg(uniqueId, file, icon)
                                            .toUtf8());
        return ManagerFixture::write(f.path("widgets.xml"), catalogue);
    }
    QString countShown(KSObject *counter)
    {
        auto *count = qobject_cast<KSText *>(f.child(counter, QStringLiteral("count")));
        return count ? count->getText() : QStringLiteral("(no count)");
    }

    ManagerFixture f;
};

void tst_WidgetGuide::guideShowsTheSampleFiles()
{
    const QList<Sample> samples = guideSamples();
    QVERIFY(samples.size() >= 7);
    for (const Sample &s : samples) {
        QVERIFY2(s.file.startsWith(QLatin1String("objects/samples/")), qPrintable(s.file));
        QFile file(sourceFile(s.file));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(s.file));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.trimmed() == s.shown.trimmed(), qPrintable(s.file + QStringLiteral(" differs from the guide")));
        // Well-formed, with Root as its document element.
        QXmlStreamReader xml(text);
        QString first;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && first.isEmpty())
                first = xml.name().toString();
        }
        QVERIFY2(!xml.hasError(), qPrintable(s.file + QLatin1String(": ") + xml.errorString()));
        QCOMPARE(first, QStringLiteral("Root"));
    }
}

void tst_WidgetGuide::samplesOpenAsWidgets_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("vga");
    for (const Sample &s : guideSamples()) {
        QTest::newRow(qPrintable(s.file)) << s.file << false;
        QTest::newRow(qPrintable(s.file + QStringLiteral(" on VGA"))) << s.file << true;
    }
}

// Each sample opens as a widget of the catalogue, on a normal and on a VGA screen, with its
// parts and without a message box, and closes into its icon again.
void tst_WidgetGuide::samplesOpenAsWidgets()
{
    QFETCH(QString, file);
    QFETCH(bool, vga);
    QVERIFY(addWidget(QStringLiteral("guide"), file, QStringLiteral("objects/samples/counter.icon.xml")));
    if (vga) {
        SystemMetrics::setScreenSize(480, 640);
        QVERIFY(f.start(QSize(480, 588)));
    } else {
        QVERIFY(f.start());
    }
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    QVERIFY(f.barIds().contains(QLatin1String("guideW")));

    f.run(QStringLiteral("VIRiv.showWidget('guide', 70, 100)"));
    KSObject *widget = f.child(f.window(0), QStringLiteral("guideW"));
    QVERIFY(widget);
    QVERIFY(!f.childIds(widget).isEmpty());
    QVERIFY(widget->cwidth() > 0 && widget->cheight() > 0);
    QVERIFY2(f.boxTexts().isEmpty(), qPrintable(f.boxTexts().join(QLatin1Char('\n'))));

    f.run(QStringLiteral("VIRiv.closeWidget('guide')"));
    QVERIFY(!f.child(f.window(0), QStringLiteral("guideW")));
    QVERIFY(f.barIds().contains(QLatin1String("guideW")));
    QVERIFY2(f.boxTexts().isEmpty(), qPrintable(f.boxTexts().join(QLatin1Char('\n'))));
}

// The tutorial's last step: taps count, the count is stored under the widget's id and read
// back when the engine starts again, and closing the widget into the bar forgets it.
void tst_WidgetGuide::counterKeepsItsCount()
{
    QVERIFY(addWidget(QStringLiteral("counter"), QStringLiteral("objects/samples/counter.xml"),
                      QStringLiteral("objects/samples/counter.icon.xml")));
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.app->setHapticOnClick(false);
    f.app->setPlaySounds(false);

    // Dragged out of the bar, as a person opens it.
    f.drag(ManagerFixture::middleOf(f.child(f.bar(), QStringLiteral("counterW"))), QPointF(150, 150));
    KSObject *counter = f.child(f.window(0), QStringLiteral("counterW"));
    QVERIFY(counter);
    QTRY_COMPARE(countShown(counter), QStringLiteral("0"));
    for (int i = 0; i < 3; ++i)
        f.tap(ManagerFixture::middleOf(counter));
    QCOMPARE(countShown(counter), QStringLiteral("3"));
    // Stored as a number ("1" and its text) under the widget's id.
    QTRY_COMPARE(QSettings().value(QStringLiteral("counterW/taps")).toString(), QStringLiteral("13"));

    f.stop();
    QVERIFY(f.start());
    counter = f.child(f.window(0), QStringLiteral("counterW"));
    QVERIFY(counter);
    QTRY_COMPARE(countShown(counter), QStringLiteral("3"));
    f.tap(ManagerFixture::middleOf(counter));
    QCOMPARE(countShown(counter), QStringLiteral("4"));

    f.run(QStringLiteral("VIRiv.closeWidget('counter')"));
    QTRY_VERIFY(!QSettings().contains(QStringLiteral("counterW/taps")));
    QVERIFY2(f.boxTexts().isEmpty(), qPrintable(f.boxTexts().join(QLatin1Char('\n'))));
}

void tst_WidgetGuide::tutorialCardsGoBackIntoTheBar_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("step 1") << QStringLiteral("objects/samples/counter-step1.xml");
    QTest::newRow("step 2") << QStringLiteral("objects/samples/counter-step2.xml");
    QTest::newRow("step 3") << QStringLiteral("objects/samples/counter.xml");
}

// What the tutorial promises from its first step on: the card dragged out of the bar
// moves under the finger, and dragged onto the bar it closes into its icon again.
void tst_WidgetGuide::tutorialCardsGoBackIntoTheBar()
{
    QFETCH(QString, file);
    QVERIFY(addWidget(QStringLiteral("counter"), file, QStringLiteral("objects/samples/counter.icon.xml")));
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitForWindowExposed(f.container.get()));
    f.drag(ManagerFixture::middleOf(f.child(f.bar(), QStringLiteral("counterW"))), QPointF(150, 150));
    KSObject *card = f.child(f.window(0), QStringLiteral("counterW"));
    QVERIFY(card);
    const QPoint before(card->x(), card->y());
    f.drag(QPointF(150, 150), QPointF(160, 200));
    QCOMPARE(QPoint(card->x(), card->y()), before + QPoint(10, 50));

    f.drag(QPointF(160, 200), QPointF(30, 100), 6);
    QVERIFY(!f.child(f.window(0), QStringLiteral("counterW")));
    QVERIFY(f.barIds().contains(QLatin1String("counterW")));
    QVERIFY2(f.boxTexts().isEmpty(), qPrintable(f.boxTexts().join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_WidgetGuide)
#include "tst_WidgetGuide.moc"
