#pragma once
#include "ui/FilePicker.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace tolvan::test {

// The one QApplication of the GUI tests, on the offscreen platform unless one is chosen;
// made on first use, deleted once every test has run.
QApplication &guiApp();

// Base of the GUI fixtures: the application exists before any member widget.
class GuiTest : public ::testing::Test {
protected:
    GuiTest() { guiApp(); }
};

// The open-file dialog as the test scripts it: each pick takes the next answer, an empty
// answer (or none left) being a cancel.
class ScriptedPicker : public ui::FilePicker {
public:
    struct Ask {
        QString title;
        QString filter;
        QString suggested;
    };
    QStringList answers;
    std::vector<Ask> asked;

    QString pickFile(QWidget *, const QString &title, const QString &filter, const QString &suggested) override
    {
        asked.push_back({title, filter, suggested});
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

// A text as the area shows it: the text's CR LF line ends are its paragraph breaks.
inline QString asShown(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

} // namespace tolvan::test
