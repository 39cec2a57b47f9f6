#pragma once

#include "common/Prompter.h"

// The prompter of the running program: Qt's message boxes and file dialogs over the active window.
class QtPrompter : public Prompter
{
public:
    Answer Message(const QString& text, Buttons buttons, Icon icon, const QString& caption) override;
    QString OpenFileName(const QString& title, const QString& filter) override;
    QString SaveFileName(const QString& title, const QString& filter) override;
    QString AppendFileName(const QString& title, const QString& filter) override;
    QString AskWithButtons(const QString& text, const QStringList& captions, const QString& caption) override;
    QString AskWithoutDefault(const QString& text, const QStringList& captions, const QString& caption) override;
    QString AskText(const QString& question, const QString& caption) override;
};

// Makes the Qt prompter the program's default (common/Prompter.h), as every program with windows does at its start.
void InstallQtPrompter();

class QFileDialog;
class QWidget;

// "All (*.*)|*.*|Csv (*.csv)|*.csv" in the form Qt's file dialogs take, each name with its patterns
// behind it (which the dialogs do not show): "All (*.*) (*);;Csv (*.csv) (*.csv)". On Linux "*.*" would
// hide every file without a dot in its name, so it becomes "*".
QString QtFileFilter(const QString& filter);
// A text as a box shows it: CR LF and a lone CR end a line as LF does (the import's summary uses both).
QString WithLineBreaks(const QString& text);

// The dialog behind OpenFileName, SaveFileName and AppendFileName, set up but not shown.
enum class FileDialogKind { Open, Save, Append };
QFileDialog* CreateFileDialog(QWidget* owner, const QString& title, const QString& filter, FileDialogKind kind);
