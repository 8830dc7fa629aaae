/*
 * Shows a modal dialog for picking an existing file and remembers its folder in the settings
 * between picks. The settings object is opened anew for each pick, and the folder is written back
 * only when a file was accepted.
 */
#include "ui/FilePicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace tolvan::ui {
namespace {

std::unique_ptr<QSettings> openSettings(const QString &file)
{
    return file.isEmpty() ? std::make_unique<QSettings>() : std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

DialogFilePicker::DialogFilePicker(QString settingsFile) : m_settingsFile(std::move(settingsFile)) {}

QString DialogFilePicker::pickFile(QWidget *parent, const QString &title, const QString &filter, const QString &suggested)
{
    const auto settings = openSettings(m_settingsFile);
    const QString key = QString::fromLatin1(kLastFolderKey);
    // A folder removed since is not offered: the dialog then opens in the working folder.
    QString folder = settings->value(key).toString();
    if (!folder.isEmpty() && !QDir(folder).exists())
        folder.clear();

    QFileDialog dialog(parent, title, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A suggestion that is a real file overrides the remembered folder; otherwise the dialog keeps
    // the folder it was built with.
    if (const QFileInfo offered(suggested); !suggested.isEmpty() && offered.isFile()) {
        dialog.setDirectory(offered.absolutePath());
        dialog.selectFile(offered.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString path = dialog.selectedFiles().constFirst();
    // A cancelled dialog has returned above, so it leaves the stored folder as it was.
    settings->setValue(key, QFileInfo(path).absolutePath());
    return path;
}

} // namespace tolvan::ui
