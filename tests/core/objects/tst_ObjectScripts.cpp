/*
 * Tests how scripts in object XML files run. Each test loads documents through ObjectFixture, and
 * their scripts push strings into the global JavaScript array `log`. The log() helper reads that
 * array back as a list so it can be compared. init resets the fixture, the message-box records and
 * the array before every test. Checking that MessageBoxes::records() is empty confirms that no
 * error dialog was raised during a load.
 */
#include "MessageBoxes.h"
#include "ObjectFixture.h"

#include <QtTest>

// Object files with scripts: the Script forms, "onLoad" and "onUnload" order, and the
// guards around removal. Handlers log into the global array `log`.
class tst_ObjectScripts : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test. The fixture is set up first, before any eval, because eval runs in
    // its engine; the `log` array is then recreated so each test starts with an empty log.
    void init();
    void cleanup() { fx.tearDown(); }

    void scriptForms();
    void scriptSourceStaysInsideTheAppDir_data();
    void scriptSourceStaysInsideTheAppDir();
    void onLoadChildrenFirst();
    void noOnLoadWhenNotRaised();
    void partialLoadRunsOnlyItsScripts();
    void scriptOutsideObjectsIgnored();
    void scriptTextInPieces();
    void onUnloadParentThenChildrenNewestFirst();
    void removeFromOnUnloadDoesNotReenter();
    void noLoadUnderAnObjectOnItsWayOut();

private:
    // Joins the script array with commas and splits it again; because empty parts are skipped, an
    // empty array gives an empty list, not one empty string.
    QStringList log();
    ObjectFixture fx;
};

void tst_ObjectScripts::init()
{
    fx.setUp();
    MessageBoxes::clearRecords();
    fx.eval(QStringLiteral("var log = [];"));
}

QStringList tst_ObjectScripts::log()
{
    return fx.eval(QStringLiteral("log.join(',')")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void tst_ObjectScripts::scriptForms()
{
    fx.write(QStringLiteral("scripts/body.js"), QString());
    QDir(fx.dir.path()).mkpath(QStringLiteral("scripts"));
    fx.write(QStringLiteral("scripts/body.js"), QStringLiteral("log.push('file fn ' + this.id);"));
    fx.write(QStringLiteral("scripts/run.js"), QStringLiteral("log.push('file run ' + this.id);"));
    fx.load(QStringLiteral("s.xml"),
            QStringLiteral("<Root><Group Id=\"g\">"
                           "<Script Function=\"fromFile\" Source=\"scripts/body.js\"/>"
                           "<Script Source=\"scripts/run.js\"/>"
                           "<Script Function=\"onClick(e)\">log.push('click ' + e);</Script>"
                           "<Script>log.push('inline ' + this.id);</Script>"
                           "<Script Source=\"scripts/run.js\">log.push('ignored');</Script>"
                           "</Group></Root>"),
            QStringLiteral("s"));
    // A Script with Function only defines a method, so nothing runs for the first and third forms.
    // A Script without Function runs at load in document order. When Source and a body are both
    // given, the file runs and the body is never run, so 'ignored' never appears.
    QCOMPARE(log(), QStringList() << QStringLiteral("file run g") << QStringLiteral("inline g")
                                  << QStringLiteral("file run g"));
    // fromFile takes the file's text as its body, and onClick(e) declares the parameter e, so
    // calling it with 7 logs "click 7"; mid(3) skips the three load-time entries.
    fx.eval(QStringLiteral("s.g.fromFile(); s.g.onClick(7);"));
    QCOMPARE(log().mid(3), QStringList() << QStringLiteral("file fn g") << QStringLiteral("click 7"));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_ObjectScripts::scriptSourceStaysInsideTheAppDir_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("runs");
    QTest::newRow("relative") << "inside.js" << true;
    // A leading slash still resolves against the application directory, so the script runs.
    QTest::newRow("leading slash is still relative") << "/inside.js" << true;
    QTest::newRow("parent folder") << "../outside.js" << false;
    // After normalising, "sub/../../outside.js" becomes "../outside.js", which leaves the
    // application directory, so the script must not run.
    QTest::newRow("through a folder") << "sub/../../outside.js" << false;
}

void tst_ObjectScripts::scriptSourceStaysInsideTheAppDir()
{
    QFETCH(QString, source);
    QFETCH(bool, runs);
    // The application directory is a subfolder, so "../outside.js" exists beside it.
    QDir(fx.dir.path()).mkpath(QStringLiteral("app/sub"));
    QString app = fx.dir.path() + QStringLiteral("/app/");
    // Relative object and script names are resolved against app/, which is why "o.xml" here is
    // found at app/o.xml.
    RenderEngine::setAppPath(app);
    fx.write(QStringLiteral("app/inside.js"), QStringLiteral("log.push('ran');"));
    fx.write(QStringLiteral("outside.js"), QStringLiteral("log.push('ran');"));
    fx.write(QStringLiteral("app/o.xml"), QStringLiteral("<Root><Script Source=\"%1\"/></Root>").arg(source));
    // The load itself succeeds even when the script source is refused; only the log count tells
    // the two cases apart.
    QVERIFY(fx.engine->Load(QStringLiteral("o.xml"), QStringLiteral("o")));
    QCOMPARE(log().size(), runs ? 1 : 0);
}

void tst_ObjectScripts::onLoadChildrenFirst()
{
    fx.load(QStringLiteral("l.xml"),
            QStringLiteral("<Root><Script Function=\"onLoad\">log.push('root')</Script>"
                           "<Group Id=\"a\"><Script Function=\"onLoad\">log.push('a')</Script>"
                           "<Group Id=\"b\"><Script Function=\"onLoad\">log.push('b')</Script></Group>"
                           "</Group></Root>"),
            QStringLiteral("l"));
    // During a load, onLoad runs children first: b, then a, then root.
    QCOMPARE(log(), QStringList() << QStringLiteral("b") << QStringLiteral("a") << QStringLiteral("root"));
    // Raising onLoad explicitly walks the tree parent first; mid(3) skips the entries logged at
    // load time.
    fx.engine->raiseOnLoad(fx.find(QStringLiteral("l")));
    QCOMPARE(log().mid(3), QStringList() << QStringLiteral("root") << QStringLiteral("a") << QStringLiteral("b"));
}

void tst_ObjectScripts::noOnLoadWhenNotRaised()
{
    fx.write(QStringLiteral("l.xml"), QStringLiteral("<Root><Script Function=\"onLoad\">log.push('root')</Script></Root>"));
    // With the false argument, the load completes without raising onLoad, as the empty log shows.
    QVERIFY(fx.engine->Load(QStringLiteral("l.xml"), QStringLiteral("quiet"), false, nullptr));
    QVERIFY(log().isEmpty());
}

void tst_ObjectScripts::partialLoadRunsOnlyItsScripts()
{
    fx.write(QStringLiteral("w.xml"),
             QStringLiteral("<Root><Script>log.push('root script')</Script>"
                            "<Group Id=\"before\"><Script>log.push('before')</Script></Group>"
                            "<Group Id=\"WC\"><Script>log.push('part ' + this.id)</Script>"
                            "<Group Id=\"kid\"><Script>log.push('kid')</Script></Group></Group>"
                            "<Group Id=\"after\"><Script>log.push('after')</Script></Group></Root>"));
    // "w.xml->WC" loads only the WC subtree under the name "part". The scripts of Root, "before"
    // and "after" never run. WC's script sees this.id as "part", and its child's script runs after
    // it.
    QVERIFY(fx.engine->Load(QStringLiteral("w.xml->WC"), QStringLiteral("part")));
    QCOMPARE(log(), QStringList() << QStringLiteral("part part") << QStringLiteral("kid"));
}

void tst_ObjectScripts::scriptOutsideObjectsIgnored()
{
    fx.write(QStringLiteral("w.xml"), QStringLiteral("<Root><Group Id=\"WC\"/></Root>"));
    fx.write(QStringLiteral("x.xml"),
             QStringLiteral("<Root><Script>log.push('root')</Script><Group Id=\"WC\"/></Root>"));
    // In a partial load the Root's Script stands before the part: it belongs to nothing.
    QVERIFY(fx.engine->Load(QStringLiteral("x.xml->WC"), QStringLiteral("p")));
    // Nothing ran and no message box was recorded, so the orphaned script is skipped without an
    // error.
    QVERIFY(log().isEmpty());
    QVERIFY(MessageBoxes::records().empty());
}

void tst_ObjectScripts::scriptTextInPieces()
{
    // Entities and CDATA make the reader hand the text over in several pieces.
    fx.load(QStringLiteral("p.xml"),
            QStringLiteral("<Root><Script>var s = 'a'; if (1 &lt; 2) { s += 'b'; }<![CDATA[ if (2 > 1) s += 'c'; ]]>"
                           " log.push(s);</Script></Root>"),
            QStringLiteral("p"));
    // The three pieces are joined before running, so s grows to "abc".
    QCOMPARE(log(), QStringList() << QStringLiteral("abc"));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_ObjectScripts::onUnloadParentThenChildrenNewestFirst()
{
    KSObject *root = fx.load(QStringLiteral("u.xml"),
                             QStringLiteral("<Root><Script Function=\"onUnload\">log.push('root')</Script>"
                                            "<Group Id=\"one\"><Script Function=\"onUnload\">log.push('one')</Script></Group>"
                                            "<Group Id=\"two\"><Script Function=\"onUnload\">log.push('two')</Script></Group>"
                                            "</Root>"),
                             QStringLiteral("u"));
    // Removal calls onUnload on the root first, then on its children, the newest first, so "two"
    // comes before "one".
    fx.engine->Remove(root, true);
    QCOMPARE(log(), QStringList() << QStringLiteral("root") << QStringLiteral("two") << QStringLiteral("one"));
}

void tst_ObjectScripts::removeFromOnUnloadDoesNotReenter()
{
    KSObject *root = fx.load(QStringLiteral("u.xml"),
                             QStringLiteral("<Root><Script Function=\"onUnload\">log.push('bye'); unloadObject(this);"
                                            "</Script></Root>"),
                             QStringLiteral("u"));
    fx.engine->Remove(root, true);
    // Calling unloadObject(this) inside onUnload does not start a second removal, so "bye" is
    // logged once. The object is still marked for deletion and can no longer be found.
    QCOMPARE(log(), QStringList() << QStringLiteral("bye"));
    QVERIFY(root->isMarkedForDeletion());
    QVERIFY(!fx.find(QStringLiteral("u")));
}

void tst_ObjectScripts::noLoadUnderAnObjectOnItsWayOut()
{
    KSObject *root = fx.load(QStringLiteral("u.xml"),
                             QStringLiteral("<Root><Script Function=\"onUnload\">"
                                            "log.push(loadObject('u.xml', this, 'late') === null);</Script></Root>"),
                             QStringLiteral("u"));
    fx.engine->Remove(root, true);
    // loadObject returns null when its parent is being removed, so "true" is logged and no child
    // "u.late" is created.
    QCOMPARE(log(), QStringList() << QStringLiteral("true"));
    QVERIFY(root->isMarkedForDeletion());
    QVERIFY(!fx.find(QStringLiteral("u.late")));
}

QTEST_MAIN(tst_ObjectScripts)
#include "tst_ObjectScripts.moc"
