#pragma once
#include "platform/FileRef.h"
#include "support/QtPrinters.h"
#include "support/ScopedOverride.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

// The fixture of the folder tree's tests: a temporary folder, references into it, and a record
// of the removals that the file layer makes (one of which it can be told to fail).
namespace tolvan::test {

class FolderTreeTest : public ::testing::Test {
protected:
    [[nodiscard]] QString at(const QString &rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    [[nodiscard]] platform::FileRef ref(const QString &rel) const { return platform::FileRef(at(rel)); }
    [[nodiscard]] bool exists(const QString &rel) const { return QFileInfo::exists(at(rel)) || QFileInfo(at(rel)).isSymLink(); }

    // Records every removal (relative to the temporary folder) and fails the one named failOn.
    void watchRemovals(const QString &failOn = {})
    {
        m_faultHook.set([this, failOn](const QString &operation, const QString &path) {
            if (operation != QStringLiteral("remove"))
                return 0;
            const QString rel = QDir(m_dir.path()).relativeFilePath(path);
            m_removals.append(rel);
            return rel == failOn ? EBUSY : 0;
        });
    }

    QTemporaryDir m_dir;
    QStringList m_removals;
    ScopedOverride<platform::FileRef::FaultHook> m_faultHook{&platform::FileRef::setFaultHook};
};

} // namespace tolvan::test
