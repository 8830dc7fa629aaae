#pragma once
#include <QString>

class QWidget;

namespace tolvan::ui {

// The open-file dialog behind an interface, so tests script the operator's picks.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen file's path, or an empty text when the operator cancels.
    [[nodiscard]] virtual QString pickFile(QWidget *parent, const QString &title, const QString &filter) = 0;
};

// The platform's modal open-file dialog.
class DialogFilePicker final : public FilePicker {
public:
    [[nodiscard]] QString pickFile(QWidget *parent, const QString &title, const QString &filter) override;
};

} // namespace tolvan::ui
