#pragma once

// The scene bench_Compare builds three ways, and its texts: N leaves in groups of 10, those
// groups in groups of 10, up to one root group; a leaf is a rectangle of one of 10 colours
// at its slot on a grid, drawn by a Shape or an Image, with a text showing its index and a
// click handler naming it. Written as an object file, as a QML document with a `Leaf` type
// and as one with every leaf inline.

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>

namespace CompareScene {

constexpr int Columns = 50;     // leaves per row of the grid
constexpr int CellWidth = 40;   // the grid
constexpr int CellHeight = 20;
constexpr int LeafWidth = 38;   // a leaf's rectangle
constexpr int LeafHeight = 18;
const QPointF ClickPoint(36, 16); // inside leaf 0, clear of its text

const char *const Colours[10] = {"#e6194b", "#3cb44b", "#ffe119", "#4363d8", "#f58231",
                                 "#911eb4", "#46f0f0", "#f032e6", "#bcf60c", "#fabebe"};

// What is built: how many leaves, drawn by what, with or without an "onLoad" per leaf.
struct Scene
{
    int leaves = 0;
    bool images = false; // Image leaves, else Shape leaves
    bool onLoad = false;

    Scene sized(int n) const
    {
        Scene s = *this;
        s.leaves = n;
        return s;
    }
};

inline QPoint leafSlot(int i)
{
    return QPoint((i % Columns) * CellWidth, (i / Columns) * CellHeight);
}

inline QSize sceneSize(int leaves)
{
    return QSize(qMin(leaves, Columns) * CellWidth, ((leaves + Columns - 1) / Columns) * CellHeight);
}

// The span of the root group: the smallest power of 10 that holds every leaf.
inline int rootSpan(int leaves)
{
    int span = 1;
    while (span < leaves)
        span *= 10;
    return span;
}

// The picture of an Image leaf of colour c, in the scene's folder.
inline QString leafPicture(int c)
{
    return QStringLiteral("leaf%1.png").arg(c);
}

inline bool writeLeafPictures(const QString &folder)
{
    for (int c = 0; c < 10; ++c) {
        QImage picture(LeafWidth, LeafHeight, QImage::Format_RGB32);
        picture.fill(QColor(QLatin1String(Colours[c])));
        if (!picture.save(folder + QLatin1Char('/') + leafPicture(c)))
            return false;
    }
    return true;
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
                ++depth;
                children(first, childSpan, leaves);
                --depth;
                endGroup();
            }
        }
    }
    void write(int leaves) { children(0, qMax(10, rootSpan(leaves)), leaves); }

    // Two spaces a level, as the sample files are indented.
    QString indent(int extra = 0) const { return QString(2 * (depth + 1 + extra), QLatin1Char(' ')); }

    int depth = 0;
};

// The font every contender's texts use: the application's default one.
inline QFont defaultFont()
{
    return QGuiApplication::font();
}

// The object file: one element a line, each leaf's click handler naming its own index.
inline QString objectFile(const Scene &scene)
{
    struct Writer : SceneWriter
    {
        QString xml;
        QString textAttributes;
        Scene scene;
        void beginGroup(int index) override { xml += indent() + QStringLiteral("<Group Id=\"g%1\">\n").arg(index); }
        void endGroup() override { xml += indent() + QStringLiteral("</Group>\n"); }
        void leaf(int i) override
        {
            const QPoint p = leafSlot(i);
            if (scene.images) {
                xml += indent() + QStringLiteral("<Image Id=\"l%1\" X=\"%2\" Y=\"%3\" Image=\"%4\">\n")
                                      .arg(i)
                                      .arg(p.x())
                                      .arg(p.y())
                                      .arg(leafPicture(i % 10));
            } else {
                xml += indent() + QStringLiteral("<Shape Id=\"l%1\" Type=\"Rectangle\" X=\"%2\" Y=\"%3\" "
                                                 "Values=\"0;0;%4;%5\" FillColor=\"%6\" LineColor=\"00000000\">\n")
                                      .arg(i)
                                      .arg(p.x())
                                      .arg(p.y())
                                      .arg(LeafWidth)
                                      .arg(LeafHeight)
                                      .arg(QLatin1String(Colours[i % 10] + 1));
            }
            xml += indent(1) + QStringLiteral("<Text Id=\"t\" X=\"2\" Y=\"1\" Text=\"%1\"%2/>\n").arg(i).arg(textAttributes);
            xml += indent(1)
                + QStringLiteral("<Script Function=\"onMouseUp(e)\">clicks += 1; lastLeaf = %1; return true;</Script>\n")
                      .arg(i);
            if (scene.onLoad)
                xml += indent(1) + QStringLiteral("<Script Function=\"onLoad\">this.index = %1; loaded += 1;</Script>\n")
                                       .arg(i);
            xml += indent() + (scene.images ? QStringLiteral("</Image>\n") : QStringLiteral("</Shape>\n"));
        }
    } writer;
    writer.scene = scene;
    // A text object's own default font is not the application's: name it.
    const QFont font = defaultFont();
    writer.textAttributes = QStringLiteral(" FontFamily=\"%1\" Size=\"%2\"")
                                .arg(font.family(), font.pixelSize() > 0
                                                        ? QStringLiteral("%1px").arg(font.pixelSize())
                                                        : QStringLiteral("%1pt").arg(font.pointSizeF()));
    const QSize size = sceneSize(scene.leaves);
    writer.xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root Size=\"%1;%2\">\n"
                                "  <Script>clicks = 0; lastLeaf = -1; loaded = 0;</Script>\n")
                     .arg(size.width())
                     .arg(size.height());
    writer.write(scene.leaves);
    writer.xml += QStringLiteral("</Root>\n");
    return writer.xml;
}

// The QML document around the leaves: the root item with the click and load counters.
inline QString qmlDocument(const Scene &scene, const QString &leaves)
{
    const QSize size = sceneSize(scene.leaves);
    return QStringLiteral("import QtQuick 2.15\n"
                          "Item {\n"
                          "  id: root\n"
                          "  width: %1; height: %2\n"
                          "  property int clicks: 0\n"
                          "  property int lastLeaf: -1\n"
                          "  property int loaded: 0\n")
               .arg(size.width())
               .arg(size.height())
        + leaves + QStringLiteral("}\n");
}

// The QML scene as its author writes it: the type Leaf (Leaf.qml beside the document)
// once, and one line per leaf that places it and gives it its index and colour.
inline QByteArray qmlLeafType(const Scene &scene)
{
    QString qml = QStringLiteral("import QtQuick 2.15\n%1 {\n"
                                 "  id: leaf\n"
                                 "  property int index\n"
                                 "%2"
                                 "  Text { x: 2; y: 1; text: leaf.index }\n"
                                 "  MouseArea { anchors.fill: parent; onClicked: { root.clicks += 1; root.lastLeaf = "
                                 "leaf.index } }\n")
                      .arg(scene.images ? QStringLiteral("Image") : QStringLiteral("Rectangle"),
                           scene.images ? QString() : QStringLiteral("  width: %1; height: %2\n").arg(LeafWidth).arg(LeafHeight));
    if (scene.onLoad)
        qml += QStringLiteral("  Component.onCompleted: root.loaded += 1\n");
    return (qml + QStringLiteral("}\n")).toUtf8();
}

// The QML scenes' groups: an Item each.
struct QmlWriter : SceneWriter
{
    QString qml;
    Scene scene;
    void beginGroup(int) override { qml += indent() + QStringLiteral("Item {\n"); }
    void endGroup() override { qml += indent() + QStringLiteral("}\n"); }
};

inline QByteArray qmlComponentScene(const Scene &scene)
{
    struct Writer : QmlWriter
    {
        void leaf(int i) override
        {
            const QPoint p = leafSlot(i);
            qml += indent() + QStringLiteral("Leaf { index: %1; x: %2; y: %3; %4 }\n")
                                  .arg(i)
                                  .arg(p.x())
                                  .arg(p.y())
                                  .arg(scene.images ? QStringLiteral("source: \"%1\"").arg(leafPicture(i % 10))
                                                    : QStringLiteral("color: \"%1\"").arg(QLatin1String(Colours[i % 10])));
        }
    } writer;
    writer.scene = scene;
    writer.write(scene.leaves);
    return qmlDocument(scene, writer.qml).toUtf8();
}

// The same scene with every leaf written out in the document, its handler naming its index.
inline QByteArray qmlInlineScene(const Scene &scene)
{
    struct Writer : QmlWriter
    {
        void leaf(int i) override
        {
            const QPoint p = leafSlot(i);
            if (scene.images)
                qml += indent() + QStringLiteral("Image { x: %1; y: %2; source: \"%3\"\n")
                                      .arg(p.x())
                                      .arg(p.y())
                                      .arg(leafPicture(i % 10));
            else
                qml += indent() + QStringLiteral("Rectangle { x: %1; y: %2; width: %3; height: %4; color: \"%5\"\n")
                                      .arg(p.x())
                                      .arg(p.y())
                                      .arg(LeafWidth)
                                      .arg(LeafHeight)
                                      .arg(QLatin1String(Colours[i % 10]));
            qml += indent(1) + QStringLiteral("Text { x: 2; y: 1; text: \"%1\" }\n").arg(i);
            qml += indent(1)
                + QStringLiteral("MouseArea { anchors.fill: parent; onClicked: { root.clicks += 1; root.lastLeaf = %1 } }\n")
                      .arg(i);
            if (scene.onLoad)
                qml += indent(1) + QStringLiteral("Component.onCompleted: root.loaded += 1\n");
            qml += indent() + QStringLiteral("}\n");
        }
    } writer;
    writer.scene = scene;
    writer.write(scene.leaves);
    return qmlDocument(scene, writer.qml).toUtf8();
}

} // namespace CompareScene
