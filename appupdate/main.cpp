// KestroAppDirUpdate: brings a person's application directory up to date with the build's,
// keeping the person's widgets, lists, layouts and records (see AppDirUpdate). The run
// command calls it before it starts the engine on that directory:
//   KestroAppDirUpdate BUILT DEFAULTS PERSON

#include "AppDirUpdate.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: KestroAppDirUpdate BUILT-APP-DIR DEFAULTS-DIR PERSONS-APP-DIR\n");
        return 2;
    }
    AppDirUpdate update(arguments.at(1), arguments.at(2), arguments.at(3));
    const bool done = update.run();
    for (const QString &line : update.report())
        std::printf("  %s\n", qPrintable(line));
    for (const QString &problem : update.errors())
        std::fprintf(stderr, "KestroAppDirUpdate: %s\n", qPrintable(problem));
    // 6, as the Today screen's status when an engine already runs.
    if (update.inUse())
        return 6;
    return done ? 0 : 1;
}
