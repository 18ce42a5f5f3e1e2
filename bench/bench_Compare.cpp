// One scene built three ways, load and first frame compared: an object file loaded by the
// engine, the same scene in QML (a `Leaf` component instantiated per leaf, as a QML author
// writes it, and beside it the whole scene written inline), and plain graphics items with
// no script (the floor). The scene: N leaves in groups of 10, those groups in groups of 10,
// up to one root group. A leaf is a 38x18 rectangle of one of 10 colours at its slot on a
// 40x20 grid, drawn either by a Shape or by an Image (a 38x18 picture of the colour), with
// a text child showing its index at (2, 1) in the application's default font, and a click
// handler of its own: its text differs from every other leaf's by the leaf's index. With
// "onLoad" every leaf also has a handler run when it is loaded, which stores the index on
// the leaf and counts it. The object file is written as people write one: an element a
// line, indented.
//
// Without arguments the program drives the comparison: every figure comes from a process
// of its own (a "cold" figure is the first scene of its process; a "warm" one follows a
// 10-leaf scene of the same kind built and dropped in that process), the contenders, scenes
// and sizes interleaved repetition after repetition, and it prints the medians, the best
// times and the ratios of both. `--run <contender> <leaves> <cold|warm> <shape|image>
// <plain|onload>` measures one scene and prints one RESULT line; it fails when the click on leaf 0 did not reach its
// handler, when the "onLoad" handlers did not all run or, for the engine, when its frame
// does not show the floor's picture.

#include "BenchEnvironment.h"
#include "CompareScene.h"
#include "KSObject.h"
#include "RenderEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsPixmapItem>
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
#include <atomic>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>

// Every allocation of the process is counted (malloc, calloc and realloc, which operator
// new goes through), so that a scene's allocations per leaf are known whatever the load of
// the machine. A sanitizer build brings its own allocator: nothing is counted there.
#if defined(__SANITIZE_ADDRESS__)
#define KESTROX_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROX_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef KESTROX_COUNT_ALLOCATIONS
#define KESTROX_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<long long> allocationCount{0};
} // namespace

#if KESTROX_COUNT_ALLOCATIONS
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size) noexcept
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) noexcept
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
}
#endif

namespace {

using namespace CompareScene;

// The floor's items: a group draws nothing; a leaf counts a click in a global.
int floorClicks = 0;
int floorLastLeaf = -1;

class FloorGroup : public QGraphicsItem
{
public:
    explicit FloorGroup(QGraphicsItem *parent) : QGraphicsItem(parent) { setFlag(ItemHasNoContents); }
    QRectF boundingRect() const override { return QRectF(); }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};

template<typename Item>
class FloorLeaf : public Item
{
public:
    FloorLeaf(int index, QGraphicsItem *parent) : Item(parent), index(index) {}

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *) override
    {
        floorClicks = floorClicks + 1;
        floorLastLeaf = index;
    }

private:
    int index;
};

// Builds the floor's scene under one root item, which owns every other item. Image leaves
// share one picture per colour, read from the scene's folder once.
QGraphicsItem *buildFloor(QGraphicsScene *scene, const Scene &description, const QString &folder)
{
    struct Writer : SceneWriter
    {
        QList<QGraphicsItem *> open;
        bool images = false;
        QString folder;
        QPixmap pictures[10];
        void beginGroup(int) override { open.append(new FloorGroup(open.last())); }
        void endGroup() override { open.removeLast(); }
        void leaf(int i) override
        {
            QGraphicsItem *leaf = nullptr;
            if (images) {
                QPixmap &picture = pictures[i % 10];
                if (picture.isNull())
                    picture = QPixmap(folder + QLatin1Char('/') + leafPicture(i % 10));
                auto *image = new FloorLeaf<QGraphicsPixmapItem>(i, open.last());
                image->setPixmap(picture);
                image->setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
                leaf = image;
            } else {
                auto *rect = new FloorLeaf<QGraphicsRectItem>(i, open.last());
                rect->setRect(0, 0, LeafWidth, LeafHeight);
                rect->setPen(Qt::NoPen);
                rect->setBrush(QColor(QLatin1String(Colours[i % 10])));
                leaf = rect;
            }
            leaf->setPos(leafSlot(i));
            auto *text = new QGraphicsSimpleTextItem(QString::number(i), leaf);
            text->setPos(2, 1);
            text->setPen(Qt::NoPen);
            text->setBrush(Qt::black);
        }
    } writer;
    writer.images = description.images;
    writer.folder = folder;
    auto *root = new FloorGroup(nullptr);
    scene->addItem(root);
    writer.open.append(root);
    writer.write(description.leaves);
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
QImage floorPicture(const Scene &description, const QString &folder)
{
    QGraphicsScene scene;
    buildFloor(&scene, description, folder);
    QImage frame = blankFrame(description.leaves);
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

// Time, CPU, allocations and heap of one measured stretch; the heap is read when the
// stretch ends.
struct Measure
{
    void start()
    {
        heap = heapInUse();
        allocations = allocationCount.load();
        cpu = cpuMs();
        clock.start();
    }
    void stop()
    {
        ms = clock.nsecsElapsed() / 1e6;
        cpu = cpuMs() - cpu;
        allocations = allocationCount.load() - allocations;
    }
    void readHeap() { heap = heapInUse() - heap; }

    QElapsedTimer clock;
    double ms = 0;
    double cpu = 0;
    qint64 heap = 0;
    long long allocations = 0;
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

const char *kindName(const Scene &scene)
{
    return scene.images ? "image" : "shape";
}

const char *handlerName(const Scene &scene)
{
    return scene.onLoad ? "onload" : "plain";
}

void printResult(const char *contender, const Scene &scene, bool warm, const Measure &m,
                 const FrameDifference &d = FrameDifference())
{
    std::printf("RESULT %s %d %s %s %s %.3f %.3f %lld %lld %d %d\n", contender, scene.leaves, warm ? "warm" : "cold",
                kindName(scene), handlerName(scene), m.ms, m.cpu, static_cast<long long>(m.heap), m.allocations,
                d.pixels, d.maxChannel);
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

int global(QScriptEngine *engine, const char *name)
{
    return engine->globalObject().property(QLatin1String(name)).toInt32();
}

// The measured stretch of the engine: the load and the first frame. Kept apart so that a
// profiler can be told to count this function alone.
Q_NEVER_INLINE KSObject *loadAndDraw(RenderEngine *engine, QImage *frame)
{
    KSObject *root = engine->Load(QStringLiteral("scene.xml"), QStringLiteral("scene"), true, nullptr);
    renderScene(&engine->scene, frame);
    return root;
}

int runEngine(const Scene &scene, bool warm)
{
    QTemporaryDir dir;
    QString appPath = dir.path() + QLatin1Char('/');
    RenderEngine::setAppPath(appPath);
    if ((scene.images && !writeLeafPictures(dir.path()))
        || !BenchEnvironment::write(dir.path() + QStringLiteral("/scene.xml"), objectFile(scene).toUtf8())
        || !BenchEnvironment::write(dir.path() + QStringLiteral("/warm.xml"), objectFile(scene.sized(10)).toUtf8()))
        return fail(QStringLiteral("the scene's files could not be written"));
    RenderEngine engine;
    engine.scene.setSceneRect(QRectF(QPointF(0, 0), sceneSize(scene.leaves)));

    if (warm) {
        QImage frame = blankFrame(10);
        KSObject *first = engine.Load(QStringLiteral("warm.xml"), QStringLiteral("warm"), true, nullptr);
        if (!first)
            return fail(QStringLiteral("the warm-up file did not load"));
        renderScene(&engine.scene, &frame);
        engine.Remove(first, true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QImage frame = blankFrame(scene.leaves);
    Measure m;
    m.start();
    KSObject *root = loadAndDraw(&engine, &frame);
    m.stop();
    m.readHeap();
    if (!root)
        return fail(QStringLiteral("the object file did not load"));

    QScriptEngine *script = engine.getScriptEngine();
    if (scene.onLoad && global(script, "loaded") != scene.leaves)
        return fail(QStringLiteral("the engine ran %1 of %2 onLoad handlers").arg(global(script, "loaded")).arg(scene.leaves));
    clickScene(&engine.scene, ClickPoint);
    if (global(script, "clicks") != 1 || global(script, "lastLeaf") != 0)
        return fail(QStringLiteral("the engine's click on leaf 0 counted %1 clicks, the last on leaf %2")
                        .arg(global(script, "clicks"))
                        .arg(global(script, "lastLeaf")));

    const QImage floorFrame = floorPicture(scene, dir.path());
    const FrameDifference d = compareFrames(frame, floorFrame);
    if (d.pixels < 0 || (d.pixels > 0 && outsideTexts(frame, floorFrame))) {
        frame.save(dir.path() + QStringLiteral("/../bench_Compare-engine.png"));
        floorFrame.save(dir.path() + QStringLiteral("/../bench_Compare-floor.png"));
        return fail(QStringLiteral("the engine's frame is not the floor's picture (%1 pixels differ, also outside "
                                   "the texts; both saved beside the temporary folder)")
                        .arg(d.pixels));
    }
    printResult("engine", scene, warm, m, d);
    return 0;
}

// The floor's measured stretch, kept apart as the engine's is.
Q_NEVER_INLINE void buildAndDraw(QGraphicsScene *graphics, const Scene &scene, const QString &folder, QImage *frame)
{
    buildFloor(graphics, scene, folder);
    renderScene(graphics, frame);
}

int runFloor(const Scene &scene, bool warm)
{
    QTemporaryDir dir;
    if (scene.images && !writeLeafPictures(dir.path()))
        return fail(QStringLiteral("the leaves' pictures could not be written"));
    QGraphicsScene graphics;
    graphics.setSceneRect(QRectF(QPointF(0, 0), sceneSize(scene.leaves)));
    if (warm) {
        QImage frame = blankFrame(10);
        QGraphicsItem *first = buildFloor(&graphics, scene.sized(10), dir.path());
        renderScene(&graphics, &frame);
        delete first;
    }
    QImage frame = blankFrame(scene.leaves);
    Measure m;
    m.start();
    buildAndDraw(&graphics, scene, dir.path(), &frame);
    m.stop();
    m.readHeap();
    clickScene(&graphics, ClickPoint);
    if (floorClicks != 1 || floorLastLeaf != 0)
        return fail(QStringLiteral("the floor's click on leaf 0 counted %1 clicks").arg(floorClicks));
    printResult("floor", scene, warm, m);
    return 0;
}

#ifdef KESTROX_BENCH_QML
// LeakSanitizer's switch for what this thread allocates (a sanitizer build has it).
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

// Qt Quick keeps the pictures its Image items loaded, and the textures its software scene
// graph made of them, in caches of its own until the process ends, where LeakSanitizer
// would report them and fail a run with image leaves: what is allocated on this thread
// while a QML run lasts is left out of the leak check.
struct QtQuickCachesKept
{
    QtQuickCachesKept()
    {
        if (__lsan_disable)
            __lsan_disable();
    }
    ~QtQuickCachesKept()
    {
        if (__lsan_enable)
            __lsan_enable();
    }
};

// Makes the component from the document in the scene's folder, puts it into the window
// and grabs one frame.
QQuickItem *loadQml(QQmlEngine *engine, QQuickWindow *window, const QString &file, std::unique_ptr<QQmlComponent> *component)
{
    *component = std::make_unique<QQmlComponent>(engine, QUrl::fromLocalFile(file));
    auto *item = qobject_cast<QQuickItem *>((*component)->create());
    if (!item)
        return nullptr;
    item->setParentItem(window->contentItem());
    return item;
}

// `component`: the scene as instances of the type Leaf, else written inline.
int runQml(const Scene &scene, bool warm, bool component)
{
    QTemporaryDir dir;
    const auto document = [&](const Scene &s) { return component ? qmlComponentScene(s) : qmlInlineScene(s); };
    const QString sceneFile = dir.path() + QStringLiteral("/Scene.qml");
    const QString warmFile = dir.path() + QStringLiteral("/Warm.qml");
    if ((scene.images && !writeLeafPictures(dir.path()))
        || (component && !BenchEnvironment::write(dir.path() + QStringLiteral("/Leaf.qml"), qmlLeafType(scene)))
        || !BenchEnvironment::write(sceneFile, document(scene)) || !BenchEnvironment::write(warmFile, document(scene.sized(10))))
        return fail(QStringLiteral("the QML files could not be written"));

    const QtQuickCachesKept caches;
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(sceneSize(scene.leaves));
    window.setColor(Qt::white);
    // Only a shown window is drawn: it is shown, empty, before anything is measured.
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.isExposed() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!window.isExposed())
        return fail(QStringLiteral("the QML window was not shown"));
    std::unique_ptr<QQmlComponent> loaded;
    if (warm) {
        QQuickItem *first = loadQml(&engine, &window, warmFile, &loaded);
        if (!first)
            return fail(QStringLiteral("the warm-up component did not load: ") + loaded->errorString());
        window.grabWindow();
        delete first;
        loaded.reset();
    }
    QImage frame;
    Measure m;
    m.start();
    QQuickItem *root = loadQml(&engine, &window, sceneFile, &loaded);
    // The window's content item only draws the scene: the run frees it, before its
    // component, window and engine.
    const std::unique_ptr<QQuickItem> ownedRoot(root);
    if (root)
        frame = window.grabWindow();
    m.stop();
    // The grabbed copy is the benchmark's own, as the other contenders' frames are.
    m.readHeap();
    m.heap -= frame.sizeInBytes();
    if (!root)
        return fail(QStringLiteral("the component did not load: ") + loaded->errorString());
    const QImage floorFrame = frame.isNull() ? QImage() : floorPicture(scene, dir.path());
    const FrameDifference d = compareFrames(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied), floorFrame);
    if (d.pixels < 0)
        return fail(QStringLiteral("no QML frame was drawn"));
    if (scene.onLoad && root->property("loaded").toInt() != scene.leaves)
        return fail(QStringLiteral("QML completed %1 of %2 leaves").arg(root->property("loaded").toInt()).arg(scene.leaves));

    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, ClickPoint, ClickPoint, ClickPoint, Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &e);
    }
    if (root->property("clicks").toInt() != 1 || root->property("lastLeaf").toInt() != 0)
        return fail(QStringLiteral("the QML click on leaf 0 counted %1 clicks").arg(root->property("clicks").toInt()));
    printResult(component ? "qml" : "qml-inline", scene, warm, m, d);
    return 0;
}
#endif

int runOne(const QString &contender, const Scene &scene, bool warm)
{
    if (contender == QLatin1String("engine"))
        return runEngine(scene, warm);
    if (contender == QLatin1String("floor"))
        return runFloor(scene, warm);
#ifdef KESTROX_BENCH_QML
    if (contender == QLatin1String("qml"))
        return runQml(scene, warm, true);
    if (contender == QLatin1String("qml-inline"))
        return runQml(scene, warm, false);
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

// The fastest of the repetitions: on a machine others load, a run is often slowed by half
// as much again, and with few repetitions the median can fall on a slowed run.
double best(const QVector<double> &v)
{
    return v.isEmpty() ? 0 : *std::min_element(v.begin(), v.end());
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

struct Figures
{
    QVector<double> ms, cpu, heapPerLeaf, allocationsPerLeaf, diffPixels;
};

// The values of a comma-separated option, or `fallback`.
QStringList listOption(const QStringList &args, const QString &name, const QStringList &fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).split(QLatin1Char(','), Qt::SkipEmptyParts) : fallback;
}

int drive(const QStringList &args)
{
    const int repetitions = qMax(1, listOption(args, QStringLiteral("--repetitions"), {QStringLiteral("5")}).value(0).toInt());
    QList<int> sizes;
    for (const QString &s : listOption(args, QStringLiteral("--sizes"), {QStringLiteral("1000"), QStringLiteral("5000")}))
        sizes << qMax(1, s.toInt());
    const QStringList kinds = listOption(args, QStringLiteral("--leaves"), {QStringLiteral("shape"), QStringLiteral("image")});
    const QStringList handlers = listOption(args, QStringLiteral("--handlers"), {QStringLiteral("plain"), QStringLiteral("onload")});
    const QStringList modes = listOption(args, QStringLiteral("--modes"), {QStringLiteral("cold"), QStringLiteral("warm")});
    QStringList available = {QStringLiteral("engine"), QStringLiteral("floor")};
#ifdef KESTROX_BENCH_QML
    available << QStringLiteral("qml") << QStringLiteral("qml-inline");
#endif
    QStringList contenders;
    for (const QString &c : listOption(args, QStringLiteral("--contenders"), available)) {
        if (available.contains(c))
            contenders << c;
    }
    // Another build's engine, measured by that build's own program, in turn with this one.
    const QString against = listOption(args, QStringLiteral("--against"), {}).value(0);
    if (!against.isEmpty())
        contenders.insert(1, QStringLiteral("before"));
    QStringList engines = {QStringLiteral("engine")};
    if (!against.isEmpty())
        engines << QStringLiteral("before");

    QTextStream out(stdout);
    out << "bench_Compare: " << repetitions << " repetitions, each figure from a process of its own; load average "
        << loadAverage() << "\n";
#ifndef KESTROX_BENCH_QML
    out << "The QML contenders are not built (Qt Quick was not found when this build was configured).\n";
#endif
    out.flush();

    const auto key = [](const QString &contender, int leaves, const QString &mode, const QString &kind,
                        const QString &handler) {
        return QStringLiteral("%1 %2 %3 %4 %5").arg(contender).arg(leaves).arg(mode, kind, handler);
    };
    QMap<QString, Figures> figures;
    int failures = 0;
    for (int r = 0; r < repetitions; ++r) {
        for (const int leaves : qAsConst(sizes)) {
            for (const QString &mode : modes) {
                for (const QString &kind : kinds) {
                    for (const QString &handler : handlers) {
                        for (const QString &contender : qAsConst(contenders)) {
                            // The floor runs no script: its scene is the same with or without handlers.
                            if (contender == QLatin1String("floor") && handler != handlers.first())
                                continue;
                            const bool before = contender == QLatin1String("before");
                            QProcess child;
                            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                            child.start(before ? against : QCoreApplication::applicationFilePath(),
                                        {QStringLiteral("--run"), before ? QStringLiteral("engine") : contender,
                                         QString::number(leaves), mode, kind, handler});
                            if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit
                                || child.exitCode() != 0) {
                                out << "FAILED: " << key(contender, leaves, mode, kind, handler) << "\n";
                                out.flush();
                                ++failures;
                                continue;
                            }
                            const QStringList lines =
                                QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'));
                            for (const QString &line : lines) {
                                const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                                if (f.size() < 12 || f.at(0) != QLatin1String("RESULT"))
                                    continue;
                                Figures &fig = figures[key(contender, leaves, mode, kind,
                                                           contender == QLatin1String("floor") ? QStringLiteral("-") : handler)];
                                fig.ms << f.at(6).toDouble();
                                fig.cpu << f.at(7).toDouble();
                                fig.heapPerLeaf << f.at(8).toDouble() / leaves;
                                fig.allocationsPerLeaf << f.at(9).toDouble() / leaves;
                                if (contender != QLatin1String("floor"))
                                    fig.diffPixels << f.at(10).toDouble();
                            }
                        }
                    }
                }
            }
        }
    }

    const auto figure = [&](const QString &contender, int leaves, const QString &mode, const QString &kind,
                            const QString &handler) {
        return figures.value(key(contender, leaves, mode, kind,
                                 contender == QLatin1String("floor") ? QStringLiteral("-") : handler));
    };
    out << "\nMedians (load + first frame; heap per leaf from mallinfo2 before and after; allocations counted):\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
               .arg(QStringLiteral("contender"), -10)
               .arg(QStringLiteral("leaves"), 6)
               .arg(QStringLiteral("mode"), 5)
               .arg(QStringLiteral("leaf"), 6)
               .arg(QStringLiteral("handlers"), 8)
               .arg(QStringLiteral("ms"), 9)
               .arg(QStringLiteral("best ms"), 9)
               .arg(QStringLiteral("cpu ms"), 9)
               .arg(QStringLiteral("heap B/leaf"), 11)
               .arg(QStringLiteral("allocs/leaf"), 11);
    for (const int leaves : qAsConst(sizes)) {
        for (const QString &mode : modes) {
            for (const QString &kind : kinds) {
                for (const QString &handler : handlers) {
                    for (const QString &contender : qAsConst(contenders)) {
                        if (contender == QLatin1String("floor") && handler != handlers.first())
                            continue;
                        const Figures fig = figure(contender, leaves, mode, kind, handler);
                        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                                   .arg(contender, -10)
                                   .arg(leaves, 6)
                                   .arg(mode, 5)
                                   .arg(kind, 6)
                                   .arg(contender == QLatin1String("floor") ? QStringLiteral("-") : handler, 8)
                                   .arg(median(fig.ms), 9, 'f', 2)
                                   .arg(best(fig.ms), 9, 'f', 2)
                                   .arg(median(fig.cpu), 9, 'f', 2)
                                   .arg(median(fig.heapPerLeaf), 11, 'f', 0)
                                   .arg(median(fig.allocationsPerLeaf), 11, 'f', 1);
                        if (!fig.diffPixels.isEmpty())
                            out << "   pixels unlike the floor's: " << median(fig.diffPixels);
                        out << "\n";
                    }
                }
            }
        }
    }

    const auto ms = [&](const QString &contender, int leaves, const QString &mode, const QString &kind,
                        const QString &handler) { return median(figure(contender, leaves, mode, kind, handler).ms); };
    const auto bestMs = [&](const QString &contender, int leaves, const QString &mode, const QString &kind,
                            const QString &handler) { return best(figure(contender, leaves, mode, kind, handler).ms); };
    out << "\nRatios of the medians, and of the best times (the engine's time against the others'):\n";
    for (const int leaves : qAsConst(sizes)) {
        for (const QString &mode : modes) {
            for (const QString &kind : kinds) {
                for (const QString &handler : handlers) {
                    for (const QString &name : qAsConst(engines)) {
                        const double engine = ms(name, leaves, mode, kind, handler);
                        const double engineBest = bestMs(name, leaves, mode, kind, handler);
                        out << QStringLiteral("%1 leaves %2 %3 %4 %5:").arg(leaves, 5).arg(mode, kind).arg(handler, -6).arg(name, -6);
                        if (engine <= 0) {
                            out << " no figure\n";
                            continue;
                        }
                        for (const QString &qml : {QStringLiteral("qml"), QStringLiteral("qml-inline")}) {
                            const double other = ms(qml, leaves, mode, kind, handler);
                            if (other > 0)
                                out << QStringLiteral("  %1x as fast as %2 (best %3x);")
                                           .arg(other / engine, 0, 'f', 2)
                                           .arg(qml == QLatin1String("qml") ? QStringLiteral("the QML component")
                                                                            : QStringLiteral("inline QML"))
                                           .arg(bestMs(qml, leaves, mode, kind, handler) / engineBest, 0, 'f', 2);
                        }
                        const double floor = ms(QStringLiteral("floor"), leaves, mode, kind, handler);
                        if (floor > 0)
                            out << QStringLiteral("  %1x the floor's time (best %2x)")
                                       .arg(engine / floor, 0, 'f', 2)
                                       .arg(engineBest / bestMs(QStringLiteral("floor"), leaves, mode, kind, handler), 0, 'f', 2);
                        out << "\n";
                    }
                }
            }
        }
    }
    if (handlers.contains(QStringLiteral("plain")) && handlers.contains(QStringLiteral("onload"))) {
        out << "\nAn onLoad per leaf (time with it against the same scene without; medians, and best times):\n";
        for (const int leaves : qAsConst(sizes)) {
            for (const QString &mode : modes) {
                for (const QString &kind : kinds) {
                    out << QStringLiteral("%1 leaves %2 %3:").arg(leaves, 5).arg(mode, kind);
                    for (const QString &contender : qAsConst(contenders)) {
                        if (contender == QLatin1String("floor"))
                            continue;
                        const double without = ms(contender, leaves, mode, kind, QStringLiteral("plain"));
                        const double with = ms(contender, leaves, mode, kind, QStringLiteral("onload"));
                        if (without > 0 && with > 0)
                            out << QStringLiteral("  %1 %2x (best %3x);")
                                       .arg(contender)
                                       .arg(with / without, 0, 'f', 2)
                                       .arg(bestMs(contender, leaves, mode, kind, QStringLiteral("onload"))
                                                / bestMs(contender, leaves, mode, kind, QStringLiteral("plain")),
                                            0, 'f', 2);
                    }
                    out << "\n";
                }
            }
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
    if (argc >= 7 && QByteArray(argv[1]) == "--run") {
        // The QML contenders draw with the software scene graph and compile from scratch.
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("QML_DISABLE_DISK_CACHE", "1");
        BenchEnvironment environment;
        QApplication app(argc, argv);
        Scene scene;
        scene.leaves = QByteArray(argv[3]).toInt();
        scene.images = QByteArray(argv[5]) == "image";
        scene.onLoad = QByteArray(argv[6]) == "onload";
        return runOne(QString::fromLocal8Bit(argv[2]), scene, QByteArray(argv[4]) == "warm");
    }
    QCoreApplication app(argc, argv);
    return drive(app.arguments());
}
