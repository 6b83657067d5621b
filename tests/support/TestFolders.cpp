// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestFolders.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> GFolder;

} // namespace

void IsolateUserFolders()
{
    // A test process started by another test keeps the folders its parent chose.
    if (GFolder || qEnvironmentVariableIsSet("TESSALY_TEST_FOLDERS")) {
        return;
    }
    GFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessaly-test-XXXXXX"));
    if (!GFolder->isValid()) {
        qFatal("cannot create the test process's folder: %s", qPrintable(GFolder->errorString()));
    }
    const QString root = GFolder->path();
    const struct {
        const char *Name;
        const char *Folder;
    } variables[] = {{"XDG_DATA_HOME", "data"},
                     {"XDG_CONFIG_HOME", "config"},
                     {"XDG_STATE_HOME", "state"},
                     {"XDG_CACHE_HOME", "cache"}};
    for (const auto &variable : variables) {
        const QString path = root + u'/' + QString::fromLatin1(variable.Folder);
        QDir().mkpath(path);
        qputenv(variable.Name, path.toLocal8Bit());
    }
    // The diagnostics folder follows the data folder unless this names another.
    qunsetenv("KORRIN_DIAG_DIR");
    qputenv("TESSALY_TEST_FOLDERS", root.toLocal8Bit());
}

QString IsolatedFolder()
{
    return GFolder ? GFolder->path() : QString();
}
