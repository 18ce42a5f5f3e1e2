/*
 * Loads the widgets bar's geometry file into expression slots for each dock side and a background
 * fill, and turns one side's expressions into a rectangle. read() takes the bytes through
 * StateFile with a size cap, parses them as XML and walks only the root's direct children, so
 * later elements overwrite what earlier ones set. geometry() runs the stored expressions through
 * the core's script engine on each call.
 */
#include "WidgetsBarFile.h"

#include "IApplication.h"
#include "OutsideXmlReader.h"
#include "StateFile.h"

#include <QDomDocument>
#include <QScriptValue>

namespace {

// A bar file holds a few elements of expressions: far below a megabyte.
const qint64 MaxBarFileSize = 1024 * 1024;

// A bar fill colour: hexadecimal pairs red, green, blue and, from the seventh character
// on, alpha; a pair that is no hexadecimal number counts as 0.
QColor colourOf(const QString &text)
{
    // A pair counts only when every character is a hexadecimal digit, so a lone "8" at the end
    // still reads as 8, while "zz" or a missing pair gives 0.
    const auto pair = [&text](int at) {
        const QString digits = text.mid(at, 2);
        bool ok = !digits.isEmpty();
        for (const QChar c : digits)
            ok = ok && QStringLiteral("0123456789abcdefABCDEF").contains(c);
        return ok ? digits.toInt(nullptr, 16) : 0;
    };
    // Alpha comes from the fourth pair only for seven characters or more: "80FF00" gives 128, 255,
    // 0 and opaque 255, and "80FF00C0" gives the same colour with alpha 192.
    return QColor(pair(0), pair(2), pair(4), text.size() < 7 ? 255 : pair(6));
}

// The integer part of a script expression's value; 0 for an empty or failing one.
int evaluate(IApplication *app, const QString &expression)
{
    if (expression.trimmed().isEmpty())
        return 0;
    const QScriptValue value = app->Execute(expression, false);
    if (!value.isValid() || value.isError())
        return 0;
    // The value is cut to an integer, so 12.9 gives 12.
    return value.toInt32();
}

} // namespace

OutsideXmlResult WidgetsBarFile::read(const QString &path)
{
    QByteArray bytes;
    QString problem;
    const StateFile::Status status = StateFile::read(path, MaxBarFileSize, bytes, &problem);
    if (status == StateFile::Missing)
        return OutsideXmlResult();
    if (status == StateFile::Unusable)
        return OutsideXmlResult(path, 1, 1, problem);
    QDomDocument document;
    // A document that does not parse returns the reader's fault before any held value changes.
    if (const OutsideXmlResult read = OutsideXmlReader::setContent(&document, bytes, path); !read)
        return read;
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("Dimentions")) {
            const QString docking = e.attribute(QStringLiteral("Docking"));
            // A missing Docking, or any word other than right, top or bottom ("left" included),
            // fills the left slot.
            int side = 0;
            if (docking == QLatin1String("right"))
                side = 1;
            else if (docking == QLatin1String("top"))
                side = 2;
            else if (docking == QLatin1String("bottom"))
                side = 3;
            // Only attributes that are present overwrite, so a second element for the same side
            // changes just the expressions it names.
            if (e.hasAttribute(QStringLiteral("X")))
                xExpr[side] = e.attribute(QStringLiteral("X"));
            if (e.hasAttribute(QStringLiteral("Y")))
                yExpr[side] = e.attribute(QStringLiteral("Y"));
            if (e.hasAttribute(QStringLiteral("Width")))
                widthExpr[side] = e.attribute(QStringLiteral("Width"));
            if (e.hasAttribute(QStringLiteral("Height")))
                heightExpr[side] = e.attribute(QStringLiteral("Height"));
        } else if (e.tagName() == QLatin1String("Fill")) {
            if (e.hasAttribute(QStringLiteral("FillColor")))
                fillColor = colourOf(e.attribute(QStringLiteral("FillColor")));
            // An opacity that is no number reads as 0.
            if (e.hasAttribute(QStringLiteral("Opacity")))
                fillOpacity = e.attribute(QStringLiteral("Opacity")).toDouble();
        }
    }
    return OutsideXmlResult();
}

// dock indexes the arrays unchecked, so it must be 0 to 3.
QRect WidgetsBarFile::geometry(IApplication *app, int dock) const
{
    return QRect(evaluate(app, xExpr[dock]), evaluate(app, yExpr[dock]), evaluate(app, widthExpr[dock]),
                 evaluate(app, heightExpr[dock]));
}
