#pragma once
#include <QString>

class QWidget;

namespace tolvan::ui {

// The open-file dialog behind an interface, so tests script the operator's picks.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen file's path, or an empty text when the operator cancels. A suggested file that
    // exists is offered selected, in its folder.
    [[nodiscard]] virtual QString pickFile(QWidget *parent, const QString &title, const QString &filter,
                                           const QString &suggested = {})
        = 0;
};

// The platform's modal open-file dialog. Every dialog opens in the folder of the last file picked
// (by any picker, in this run or an earlier one), kept in the settings: the application's own, or
// the INI file given.
class DialogFilePicker final : public FilePicker {
public:
    explicit DialogFilePicker(QString settingsFile = {});
    [[nodiscard]] QString pickFile(QWidget *parent, const QString &title, const QString &filter,
                                   const QString &suggested = {}) override;

    // The settings key holding the folder.
    static constexpr const char *kLastFolderKey = "dialogues/dernierDossier";

private:
    QString m_settingsFile;
};

} // namespace tolvan::ui
