// One scene built three ways, load and first frame compared: an object file loaded by the
// engine, the same scene as a QML component, and plain graphics items with no script (the
// floor). The scene: N leaves in groups of 10, those groups in groups of 10, up to one root
// group. A leaf is a 38x18 rectangle of one of 10 colours at its slot on a 40x20 grid, with
// a text child showing its index at (2, 1) in the application's default font, and a click
// handler whose body is the same for every leaf (it counts clicks in a global).
//
// Without arguments the program drives the comparison: every figure comes from a process
// of its own (a "cold" figure is the first scene of its process; a "warm" one follows a
// 10-leaf scene of the same kind built and dropped in that process), the contenders and
// sizes interleaved repetition after repetition, and it prints the medians and the two
// ratios. `--run <engine|qml|floor> <leaves> <cold|warm>` measures one scene and prints
// one RESULT line; it fails when the click on leaf 0 did not reach its handler or, for
// the engine, when its frame does not show the floor's picture.

#include "BenchEnvironment.h"
#include "KSObject.h"
#include "RenderEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QScriptEngine>
#include <QTextStream>
#include <QVector>

#ifdef KESTROX_BENCH_QML
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#endif

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>

namespace {

constexpr int Columns = 50;     // leaves per row of the grid
constexpr int CellWidth = 40;   // the grid
constexpr int CellHeight = 20;
constexpr int LeafWidth = 38;   // a leaf's rectangle
constexpr int LeafHeight = 18;
const QPointF ClickPoint(36, 16); // inside leaf 0, clear of its text

const char *const Colours[10] = {"#e6194b", "#3cb44b", "#ffe119", "#4363d8", "#f58231",
                                 "#911eb4", "#46f0f0", "#f032e6", "#bcf60c", "#fabebe"};

QPoint leafSlot(int i)
{
    return QPoint((i % Columns) * CellWidth, (i / Columns) * CellHeight);
}

QSize sceneSize(int leaves)
{
    return QSize(qMin(leaves, Columns) * CellWidth, ((leaves + Columns - 1) / Columns) * CellHeight);
}

// The span of the root group: the smallest power of 10 that holds every leaf.
int rootSpan(int leaves)
{
    int span = 1;
    while (span < leaves)
        span *= 10;
    return span;
}

// Walks the scene's tree: a group spans 10 times the leaves of each of its children.
struct SceneWriter
{
    virtual ~SceneWriter() = default;
    virtual void beginGroup(int index) = 0;
    virtual void endGroup() = 0;
    virtual void leaf(int i) = 0;

    void children(int start, int span, int leaves)
    {
        const int childSpan = span / 10;
        for (int c = 0; c < 10; ++c) {
            const int first = start + c * childSpan;
            if (first >= leaves)
                break;
            if (childSpan == 1) {
                leaf(first);
            } else {
                beginGroup(first / childSpan);
                children(first, childSpan, leaves);
                endGroup();
            }
        }
    }
    void write(int leaves) { children(0, qMax(10, rootSpan(leaves)), leaves); }
};

// The font every contender's texts use: the application's default one.
QFont defaultFont()
{
    return QGuiApplication::font();
}

QString objectFile(int leaves)
{
    struct Writer : SceneWriter
    {
        QString xml;
        QString textAttributes;
        void beginGroup(int index) override { xml += QStringLiteral("<Group Id=\"g%1\">").arg(index); }
        void endGroup() override { xml += QStringLiteral("</Group>"); }
        void leaf(int i) override
        {
            const QPoint p = leafSlot(i);
            xml += QStringLiteral("<Shape Id=\"l%1\" Type=\"Rectangle\" X=\"%2\" Y=\"%3\" Values=\"0;0;%4;%5\" "
                                  "FillColor=\"%6\" LineColor=\"00000000\">"
                                  "<Text Id=\"t\" X=\"2\" Y=\"1\" Text=\"%1\"%7/>"
                                  "<Script Function=\"onMouseUp(e)\">clicks = clicks + 1; return true;</Script>"
                                  "</Shape>")
                       .arg(i)
                       .arg(p.x())
                       .arg(p.y())
                       .arg(LeafWidth)
                       .arg(LeafHeight)
                       .arg(QLatin1String(Colours[i % 10] + 1))
                       .arg(textAttributes);
        }
    } writer;
    // A text object's own default font is not the application's: name it.
    const QFont font = defaultFont();
    writer.textAttributes = QStringLiteral(" FontFamily=\"%1\" Size=\"%2\"")
                                .arg(font.family(), font.pixelSize() > 0
                                                        ? QStringLiteral("%1px").arg(font.pixelSize())
                                                        : QStringLiteral("%1pt").arg(font.pointSizeF()));
    const QSize size = sceneSize(leaves);
    writer.xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root Size=\"%1;%2\">"
                                "<Script>clicks = 0;</Script>")
                     .arg(size.width())
                     .arg(size.height());
    writer.write(leaves);
    writer.xml += QStringLiteral("</Root>\n");
    return writer.xml;
}

QByteArray qmlText(int leaves)
{
    struct Writer : SceneWriter
    {
        QString qml;
        void beginGroup(int) override { qml += QStringLiteral("Item {\n"); }
        void endGroup() override { qml += QStringLiteral("}\n"); }
        void leaf(int i) override
        {
            const QPoint p = leafSlot(i);
            qml += QStringLiteral("Rectangle { x: %1; y: %2; width: %3; height: %4; color: \"%5\"\n"
                                  " Text { x: 2; y: 1; text: \"%6\" }\n"
                                  " MouseArea { width: %3; height: %4; onClicked: root.clicks = root.clicks + 1 }\n"
                                  "}\n")
                       .arg(p.x())
                       .arg(p.y())
                       .arg(LeafWidth)
                       .arg(LeafHeight)
                       .arg(QLatin1String(Colours[i % 10]))
                       .arg(i);
        }
    } writer;
    const QSize size = sceneSize(leaves);
    writer.qml = QStringLiteral("import QtQuick 2.15\nItem {\nid: root\nwidth: %1; height: %2\n"
                                "property int clicks: 0\n")
                     .arg(size.width())
                     .arg(size.height());
    writer.write(leaves);
    writer.qml += QStringLiteral("}\n");
    return writer.qml.toUtf8();
}

// The floor's items: a group draws nothing; a leaf counts a click in a global.
int floorClicks = 0;

class FloorGroup : public QGraphicsItem
{
public:
    explicit FloorGroup(QGraphicsItem *parent) : QGraphicsItem(parent) { setFlag(ItemHasNoContents); }
    QRectF boundingRect() const override { return QRectF(); }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};

class FloorLeaf : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *) override { floorClicks = floorClicks + 1; }
};

// Builds the floor's scene under one root item, which owns every other item.
QGraphicsItem *buildFloor(QGraphicsScene *scene, int leaves)
{
    struct Writer : SceneWriter
    {
        QList<QGraphicsItem *> open;
        void beginGroup(int) override { open.append(new FloorGroup(open.last())); }
        void endGroup() override { open.removeLast(); }
        void leaf(int i) override
        {
            auto *rect = new FloorLeaf(0, 0, LeafWidth, LeafHeight, open.last());
            rect->setPos(leafSlot(i));
            rect->setPen(Qt::NoPen);
            rect->setBrush(QColor(QLatin1String(Colours[i % 10])));
            auto *text = new QGraphicsSimpleTextItem(QString::number(i), rect);
            text->setPos(2, 1);
            text->setPen(Qt::NoPen);
            text->setBrush(Qt::black);
        }
    } writer;
    auto *root = new FloorGroup(nullptr);
    scene->addItem(root);
    writer.open.append(root);
    writer.write(leaves);
    return root;
}

QImage blankFrame(int leaves)
{
    QImage image(sceneSize(leaves), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

void renderScene(QGraphicsScene *scene, QImage *image)
{
    QPainter painter(image);
    const QRectF area(QPointF(0, 0), image->size());
    scene->render(&painter, area, area);
}

// The floor's first frame, the picture every contender must show.
QImage floorPicture(int leaves)
{
    QGraphicsScene scene;
    buildFloor(&scene, leaves);
    QImage frame = blankFrame(leaves);
    renderScene(&scene, &frame);
    return frame;
}

// A press and a release at one point of a scene, as a view hands them on.
void clickScene(QGraphicsScene *scene, QPointF p)
{
    for (const QEvent::Type type : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
        QGraphicsSceneMouseEvent e(type);
        e.setScenePos(p);
        e.setScreenPos(p.toPoint());
        e.setLastScenePos(p);
        e.setButton(Qt::LeftButton);
        e.setButtons(type == QEvent::GraphicsSceneMousePress ? Qt::LeftButton : Qt::NoButton);
        e.setButtonDownScenePos(Qt::LeftButton, p);
        e.setButtonDownScreenPos(Qt::LeftButton, p.toPoint());
        e.setAccepted(false);
        QCoreApplication::sendEvent(scene, &e);
    }
}

// Every byte malloc hands out, the large blocks it maps of their own included.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Time, CPU and heap of one measured stretch; the heap is read when the stretch ends.
struct Measure
{
    void start()
    {
        heap = heapInUse();
        cpu = cpuMs();
        clock.start();
    }
    void stop()
    {
        ms = clock.nsecsElapsed() / 1e6;
        cpu = cpuMs() - cpu;
    }
    void readHeap() { heap = heapInUse() - heap; }

    QElapsedTimer clock;
    double ms = 0;
    double cpu = 0;
    qint64 heap = 0;
};

// How far two frames differ: the pixels that differ and the largest difference of one
// colour channel.
struct FrameDifference
{
    int pixels = 0;
    int maxChannel = 0;
};

FrameDifference compareFrames(const QImage &a, const QImage &b)
{
    FrameDifference d;
    if (a.size() != b.size()) {
        d.pixels = -1;
        return d;
    }
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (pa[x] == pb[x])
                continue;
            ++d.pixels;
            d.maxChannel = std::max({d.maxChannel, qAbs(qRed(pa[x]) - qRed(pb[x])), qAbs(qGreen(pa[x]) - qGreen(pb[x])),
                                 qAbs(qBlue(pa[x]) - qBlue(pb[x]))});
        }
    }
    return d;
}

void printResult(const char *contender, int leaves, bool warm, const Measure &m, const QString &extra = QString())
{
    std::printf("RESULT %s %d %s %.3f %.3f %lld%s\n", contender, leaves, warm ? "warm" : "cold", m.ms, m.cpu,
                static_cast<long long>(m.heap), qPrintable(extra));
    std::fflush(stdout);
}

int fail(const QString &why)
{
    std::fprintf(stderr, "FAIL: %s\n", qPrintable(why));
    return 1;
}

// Frames of the engine and the floor may differ only inside the leaves' texts, where
// the two draw the same string through different text paths. Larger differences, or
// any outside a text, mean a wrong picture.
bool outsideTexts(const QImage &a, const QImage &b)
{
    const QFontMetrics metrics(defaultFont());
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            const int col = x / CellWidth;
            const int row = y / CellHeight;
            const int i = row * Columns + col;
            const QRect text(leafSlot(i) + QPoint(2, 1),
                             QSize(metrics.horizontalAdvance(QString::number(i)) + 1, metrics.height()));
            if (!text.contains(x, y))
                return true;
        }
    }
    return false;
}

int runEngine(int leaves, bool warm)
{
    QTemporaryDir dir;
    QString appPath = dir.path() + QLatin1Char('/');
    RenderEngine::setAppPath(appPath);
    BenchEnvironment::write(dir.path() + QStringLiteral("/scene.xml"), objectFile(leaves).toUtf8());
    BenchEnvironment::write(dir.path() + QStringLiteral("/warm.xml"), objectFile(10).toUtf8());
    RenderEngine engine;
    const QSize size = sceneSize(leaves);
    engine.scene.setSceneRect(QRectF(QPointF(0, 0), size));

    if (warm) {
        QImage frame = blankFrame(10);
        KSObject *first = engine.Load(QStringLiteral("warm.xml"), QStringLiteral("warm"), true, nullptr);
        if (!first)
            return fail(QStringLiteral("the warm-up file did not load"));
        renderScene(&engine.scene, &frame);
        engine.Remove(first, true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QImage frame = blankFrame(leaves);
    Measure m;
    m.start();
    KSObject *root = engine.Load(QStringLiteral("scene.xml"), QStringLiteral("scene"), true, nullptr);
    renderScene(&engine.scene, &frame);
    m.stop();
    m.readHeap();
    if (!root)
        return fail(QStringLiteral("the object file did not load"));

    clickScene(&engine.scene, ClickPoint);
    const int clicks = engine.getScriptEngine()->globalObject().property(QStringLiteral("clicks")).toInt32();
    if (clicks != 1)
        return fail(QStringLiteral("the engine's click handler ran %1 times, not once").arg(clicks));

    const QImage floorFrame = floorPicture(leaves);
    const FrameDifference d = compareFrames(frame, floorFrame);
    if (d.pixels < 0 || (d.pixels > 0 && outsideTexts(frame, floorFrame))) {
        frame.save(dir.path() + QStringLiteral("/../bench_Compare-engine.png"));
        floorFrame.save(dir.path() + QStringLiteral("/../bench_Compare-floor.png"));
        return fail(QStringLiteral("the engine's frame is not the floor's picture (%1 pixels differ, also outside "
                                   "the texts; both saved beside the temporary folder)")
                        .arg(d.pixels));
    }
    printResult("engine", leaves, warm, m, QStringLiteral(" %1 %2").arg(d.pixels).arg(d.maxChannel));
    return 0;
}

int runFloor(int leaves, bool warm)
{
    QGraphicsScene scene;
    scene.setSceneRect(QRectF(QPointF(0, 0), sceneSize(leaves)));
    if (warm) {
        QImage frame = blankFrame(10);
        QGraphicsItem *first = buildFloor(&scene, 10);
        renderScene(&scene, &frame);
        delete first;
    }
    QImage frame = blankFrame(leaves);
    Measure m;
    m.start();
    buildFloor(&scene, leaves);
    renderScene(&scene, &frame);
    m.stop();
    m.readHeap();
    clickScene(&scene, ClickPoint);
    if (floorClicks != 1)
        return fail(QStringLiteral("the floor's click handler ran %1 times, not once").arg(floorClicks));
    printResult("floor", leaves, warm, m);
    return 0;
}

#ifdef KESTROX_BENCH_QML
// Makes the component from text in memory, puts it into the window and grabs one frame.
QQuickItem *loadQml(QQmlEngine *engine, QQuickWindow *window, int leaves, std::unique_ptr<QQmlComponent> *component)
{
    *component = std::make_unique<QQmlComponent>(engine);
    (*component)->setData(qmlText(leaves), QUrl());
    auto *item = qobject_cast<QQuickItem *>((*component)->create());
    if (!item)
        return nullptr;
    item->setParentItem(window->contentItem());
    return item;
}

int runQml(int leaves, bool warm)
{
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(sceneSize(leaves));
    window.setColor(Qt::white);
    // Only a shown window is drawn: it is shown, empty, before anything is measured.
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.isExposed() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!window.isExposed())
        return fail(QStringLiteral("the QML window was not shown"));
    std::unique_ptr<QQmlComponent> component;
    if (warm) {
        QQuickItem *first = loadQml(&engine, &window, 10, &component);
        if (!first)
            return fail(QStringLiteral("the warm-up component did not load: ") + component->errorString());
        window.grabWindow();
        delete first;
        component.reset();
    }
    QImage frame;
    Measure m;
    m.start();
    QQuickItem *root = loadQml(&engine, &window, leaves, &component);
    if (root)
        frame = window.grabWindow();
    m.stop();
    // The grabbed copy is the benchmark's own, as the other contenders' frames are.
    m.readHeap();
    m.heap -= frame.sizeInBytes();
    const QImage floorFrame = frame.isNull() ? QImage() : floorPicture(leaves);
    const FrameDifference d = compareFrames(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied), floorFrame);
    if (!root)
        return fail(QStringLiteral("the component did not load: ") + component->errorString());
    if (d.pixels < 0)
        return fail(QStringLiteral("no QML frame was drawn"));

    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, ClickPoint, ClickPoint, ClickPoint, Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &e);
    }
    const int clicks = root->property("clicks").toInt();
    if (clicks != 1)
        return fail(QStringLiteral("the QML click handler ran %1 times, not once").arg(clicks));
    printResult("qml", leaves, warm, m, QStringLiteral(" %1 %2").arg(d.pixels).arg(d.maxChannel));
    return 0;
}
#endif

int runOne(const QString &contender, int leaves, bool warm)
{
    if (contender == QLatin1String("engine"))
        return runEngine(leaves, warm);
    if (contender == QLatin1String("floor"))
        return runFloor(leaves, warm);
#ifdef KESTROX_BENCH_QML
    if (contender == QLatin1String("qml"))
        return runQml(leaves, warm);
#endif
    return fail(QStringLiteral("unknown contender ") + contender);
}

double median(QVector<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

struct Figures
{
    QVector<double> ms, cpu, heapPerLeaf, diffPixels;
};

int drive(const QStringList &args)
{
    int repetitions = 5;
    QList<int> sizes = {100, 1000, 5000};
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--repetitions")) {
            repetitions = qMax(1, args.at(i + 1).toInt());
        } else if (args.at(i) == QLatin1String("--sizes")) {
            sizes.clear();
            const QStringList parts = args.at(i + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &p : parts)
                sizes << qMax(1, p.toInt());
        }
    }
    QStringList contenders = {QStringLiteral("engine"), QStringLiteral("floor")};
#ifdef KESTROX_BENCH_QML
    contenders.insert(1, QStringLiteral("qml"));
#endif
    QTextStream out(stdout);
    out << "bench_Compare: " << repetitions << " repetitions, each figure from a process of its own; load average "
        << loadAverage() << "\n";
#ifndef KESTROX_BENCH_QML
    out << "The QML contender is not built (Qt Quick was not found when this build was configured).\n";
#endif
    out.flush();

    QMap<QString, Figures> figures; // "contender leaves mode"
    int failures = 0;
    for (int r = 0; r < repetitions; ++r) {
        for (const int leaves : qAsConst(sizes)) {
            for (const QString &mode : {QStringLiteral("cold"), QStringLiteral("warm")}) {
                for (const QString &contender : qAsConst(contenders)) {
                    QProcess child;
                    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                    child.start(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--run"), contender, QString::number(leaves), mode});
                    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit
                        || child.exitCode() != 0) {
                        out << "FAILED: " << contender << " " << leaves << " " << mode << "\n";
                        out.flush();
                        ++failures;
                        continue;
                    }
                    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'));
                    for (const QString &line : lines) {
                        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                        if (f.size() < 7 || f.at(0) != QLatin1String("RESULT"))
                            continue;
                        Figures &fig = figures[f.at(1) + QLatin1Char(' ') + f.at(2) + QLatin1Char(' ') + f.at(3)];
                        fig.ms << f.at(4).toDouble();
                        fig.cpu << f.at(5).toDouble();
                        fig.heapPerLeaf << f.at(6).toDouble() / leaves;
                        if (f.size() >= 8)
                            fig.diffPixels << f.at(7).toDouble();
                    }
                }
            }
        }
    }

    out << "\nMedians (load + first frame; heap per leaf from mallinfo2 before and after):\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
               .arg(QStringLiteral("contender"), -10)
               .arg(QStringLiteral("leaves"), 6)
               .arg(QStringLiteral("mode"), 5)
               .arg(QStringLiteral("ms"), 10)
               .arg(QStringLiteral("cpu ms"), 10)
               .arg(QStringLiteral("heap B/leaf"), 12);
    for (const int leaves : qAsConst(sizes)) {
        for (const QString &mode : {QStringLiteral("cold"), QStringLiteral("warm")}) {
            for (const QString &contender : qAsConst(contenders)) {
                const Figures &fig = figures.value(contender + QLatin1Char(' ') + QString::number(leaves)
                                                   + QLatin1Char(' ') + mode);
                out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                           .arg(contender, -10)
                           .arg(leaves, 6)
                           .arg(mode, 5)
                           .arg(median(fig.ms), 10, 'f', 2)
                           .arg(median(fig.cpu), 10, 'f', 2)
                           .arg(median(fig.heapPerLeaf), 12, 'f', 0);
                if (!fig.diffPixels.isEmpty())
                    out << "   pixels unlike the floor's frame: " << median(fig.diffPixels);
                out << "\n";
            }
        }
    }
    out << "\nRatios of the medians (engine time against the others):\n";
    for (const int leaves : qAsConst(sizes)) {
        for (const QString &mode : {QStringLiteral("cold"), QStringLiteral("warm")}) {
            auto ms = [&](const QString &c) {
                return median(figures.value(c + QLatin1Char(' ') + QString::number(leaves) + QLatin1Char(' ') + mode).ms);
            };
            const double engine = ms(QStringLiteral("engine"));
            out << QStringLiteral("%1 leaves %2:").arg(leaves, 5).arg(mode);
            if (engine <= 0) {
                out << " no engine figure\n";
                continue;
            }
#ifdef KESTROX_BENCH_QML
            out << QStringLiteral("  engine %1x as fast as QML;").arg(ms(QStringLiteral("qml")) / engine, 0, 'f', 2);
#endif
            out << QStringLiteral("  engine takes %1x the floor's time\n")
                       .arg(engine / qMax(1e-9, ms(QStringLiteral("floor"))), 0, 'f', 2);
        }
    }
    out << "load average at the end: " << loadAverage() << "\n";
    if (failures)
        out << failures << " runs failed\n";
    out.flush();
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 5 && QByteArray(argv[1]) == "--run") {
        // The QML contender draws with the software scene graph and compiles from scratch.
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("QML_DISABLE_DISK_CACHE", "1");
        BenchEnvironment environment;
        QApplication app(argc, argv);
        return runOne(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), QByteArray(argv[4]) == "warm");
    }
    QCoreApplication app(argc, argv);
    return drive(app.arguments());
}
