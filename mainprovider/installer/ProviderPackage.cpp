#include "ProviderPackage.h"

// Provider packages are not installed yet: every requirement that needs one is passed
// over, and the widget install goes on without it.
bool installProvider(const QString &, QHash<QString, ProviderRecord *> *, bool, IProgressHandler *)
{
    return false;
}
