#pragma once

#include "common/Prompter.h"

// The prompter of the running program: Qt's message boxes and file dialogs over the active window.
class QtPrompter : public Prompter
{
public:
    Answer Message(const QString& text, Buttons buttons, Icon icon, const QString& caption) override;
    QString OpenFileName(const QString& title, const QString& filter) override;
    QString SaveFileName(const QString& title, const QString& filter) override;
    QString AskWithButtons(const QString& text, const QStringList& captions, const QString& caption) override;
};

// "All (*.*)|*.*|Csv (*.csv)|*.csv" in the form Qt's file dialogs take: "All (*.*);;Csv (*.csv)".
QString QtFileFilter(const QString& filter);
// A text as a box shows it: CR LF and a lone CR end a line as LF does (the import's summary uses both).
QString WithLineBreaks(const QString& text);
