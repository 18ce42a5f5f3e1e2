// Transformations shown in a view: when a step repaints, and what the window holds while
// moves driven by their real timers paint.

#include "DrawableFixture.h"
#include "TransformationFixture.h"

#include <QScreen>
#include <QTimeLine>
#include <QTimer>
#include <QWindow>

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Where two pictures of the same size differ by more than antialiasing does: a partial
// repaint clips its spans differently from a whole one, so the edges of overlapping turned
// shapes may blend one step apart. Empty when they match.
static QString pictureDifference(const QImage &a, const QImage &b, int tolerance = 3)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (!near(p, q, tolerance))
                return QStringLiteral("%1,%2: %3 against %4").arg(x).arg(y).arg(p.name(), q.name());
        }
    }
    return QString();
}

class tst_TransformationsShown : public QObject, public TransformationFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void instantRedraw_data();
    void instantRedraw();
    void movesStartedApartPaintOnce();
    void shownMovesLeaveTheScenesPicture();
};

void tst_TransformationsShown::instantRedraw_data()
{
    QTest::addColumn<bool>("instant");
    QTest::newRow("scene repaints in its own time") << false;
    QTest::newRow("each step repaints at once") << true;
}

void tst_TransformationsShown::instantRedraw()
{
    QFETCH(bool, instant);

    KSObject *b = box(20, 20);
    fx.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.view.get()));
    PaintCounter counter;
    fx.view->viewport()->installEventFilter(&counter);

    b->createTransformation(move(200, 20).get(), 300, 20, QStringLiteral("LinearCurve"), true);
    b->setTransformInstantRedraw(instant);
    QCOMPARE(b->transform()->instantRedraw, instant);
    b->playTransformation();
    linear(b)->getTimeLine()->setCurrentTime(175);
    QCOMPARE(counter.paints > 0, instant);

    // A new transformation starts without it.
    b->createTransformation(QStringLiteral("x"), true, 200, 2, 500);
    QVERIFY(!b->transform()->instantRedraw);
}

// Two moves started half a frame apart, shown in a view and driven by their real timers:
// every frame moves both objects before the view paints, so no paint shows one of them
// stepped and the other not. Tested on the log of steps ('a', 'b') and paints ('P') from
// the frame of the second move's first step to the frame in which the first move ends.
void tst_TransformationsShown::movesStartedApartPaintOnce()
{
    KSObject *a = box(0, 0, QStringLiteral("a"));
    KSObject *b = box(0, 40, QStringLiteral("b"));
    fx.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.view.get()));
    QString events;
    struct PaintLog : QObject
    {
        QString *events = nullptr;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                events->append(QLatin1Char('P'));
            return false;
        }
    } paints;
    paints.events = &events;
    fx.view->viewport()->installEventFilter(&paints);

    a->createTransformation(move(200).get(), 1000, 25, QStringLiteral("LinearCurve"), true);
    b->createTransformation(move(200, 40).get(), 1000, 25, QStringLiteral("LinearCurve"), true);
    QTimeLine *first = linear(a)->getTimeLine();
    QTimeLine *second = linear(b)->getTimeLine();
    connect(first, &QTimeLine::valueChanged, this, [&events] { events.append(QLatin1Char('a')); });
    connect(second, &QTimeLine::valueChanged, this, [&events] { events.append(QLatin1Char('b')); });
    connect(first, &QTimeLine::finished, this, [&events] { events.append(QLatin1Char('E')); });
    // The second move starts 20 ms after a step of the first.
    QMetaObject::Connection startSecond = connect(first, &QTimeLine::valueChanged, this, [&] {
        disconnect(startSecond);
        QTimer::singleShot(20, b, [b] { b->playTransformation(); });
    });
    a->playTransformation();
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QLatin1Char('E')), 20000);

    // From the paint before the second move's first step.
    const int firstB = events.indexOf(QLatin1Char('b'));
    QVERIFY(firstB > 0);
    const int from = events.lastIndexOf(QLatin1Char('P'), firstB) + 1;
    // Up to the frame of the first move's last step, whose end repaints at once.
    const int end = events.lastIndexOf(QLatin1Char('P'), events.lastIndexOf(QLatin1Char('a')));
    QVERIFY2(end > from, qPrintable(events));
    const QString together = events.mid(from, end - from);
    QVERIFY2(together.count(QLatin1Char('P')) > 0, qPrintable(events));
    const QStringList frames = together.split(QLatin1Char('P'), Qt::SkipEmptyParts);
    for (const QString &frame : frames)
        QVERIFY2(frame.contains(QLatin1Char('a')) && frame.contains(QLatin1Char('b')), qPrintable(events));
}

// Outlined squares that move across each other while they turn, shown in a view and driven
// by their real timers: after every paint the window holds exactly the picture of the scene
// as it stands, drawn anew. A square drawn where it no longer stands (a trail, the corner
// of a turned square) or missing where it went shows as a difference.
void tst_TransformationsShown::shownMovesLeaveTheScenesPicture()
{
    QString xml = QStringLiteral("<Root>");
    for (int i = 0; i < 12; ++i)
        xml += QStringLiteral("<Shape Id=\"s%1\" X=\"%2\" Y=\"%3\" Type=\"Rectangle\" Values=\"0;0;16;16\" "
                              "FillColor=\"%4\" LineColor=\"333333\"/>")
                   .arg(i)
                   .arg((i % 4) * 50 + 10)
                   .arg((i / 4) * 90 + 10)
                   .arg(QString::number(0x2060a0 + i * 0x0a0c03, 16));
    xml += QStringLiteral("</Root>");
    KSObject *root = fx.load(QStringLiteral("squares.xml"), xml, QStringLiteral("squares"));
    QVERIFY(root);
    QCOMPARE(root->children.size(), 12);
    fx.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.view.get()));
    QWindow *window = fx.view->windowHandle();
    QVERIFY(window && window->screen());

    PaintCounter counter;
    fx.view->viewport()->installEventFilter(&counter);

    // Every square crosses to the mirrored place while it turns once and a half.
    QList<QPoint> targets;
    for (int i = 0; i < 12; ++i) {
        KSObject *o = root->children.at(i);
        targets.append(QPoint(200 - o->x(), 280 - o->y()));
        TransformationParam p;
        p.translate = true;
        p.x = targets.last().x();
        p.y = targets.last().y();
        p.rotate = true;
        p.angle = 540;
        p.axisX = 8;
        p.axisY = 8;
        o->createTransformation(&p, 2000, 25, QStringLiteral("LinearCurve"), true);
        o->playTransformation();
    }

    // What the window holds, and the same window once the view has been drawn anew, whole.
    const auto shown = [window] {
        return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto sceneNow = [this, &shown] {
        fx.view->viewport()->repaint();
        return shown();
    };

    // Compared between steps: the scene's changes so far painted the way the view paints
    // them (posted events only, so that no step comes in between), then drawn anew.
    int compared = 0;
    QTimeLine *last = linear(root->children.last())->getTimeLine();
    while (last && last->state() == QTimeLine::Running) {
        const int before = counter.paints;
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints > before || last->state() != QTimeLine::Running, 20000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        const QImage painted = shown();
        QCOMPARE(pictureDifference(painted, sceneNow()), QString());
        ++compared;
    }
    QVERIFY2(compared >= 2, qPrintable(QString::number(compared)));
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(pictureDifference(shown(), sceneNow()), QString(), 20000);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(QPoint(root->children.at(i)->x(), root->children.at(i)->y()), targets.at(i));
}

QTEST_MAIN(tst_TransformationsShown)
#include "tst_TransformationsShown.moc"
