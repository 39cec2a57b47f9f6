#pragma once

#include "common/Prompter.h"

#include <QList>
#include <QQueue>
#include <functional>

// Answers from queues and records every text it was shown. With an empty queue a message gets its first
// button (OK or Yes), a file dialog is cancelled and a choice gets its first caption.
class ScriptedPrompter : public Prompter
{
public:
    struct Shown
    {
        QString text;
        Buttons buttons;
        QString caption;
    };

    ScriptedPrompter();
    ~ScriptedPrompter() override;

    QQueue<Answer> answers;
    QQueue<QString> fileNames;
    QQueue<QString> choices;
    QQueue<QString> typedTexts;
    QList<Shown> shown;
    QStringList fileDialogTitles;
    // The folder each file dialog was to open at.
    QStringList fileDialogFolders;
    // Runs while each message waits for its answer: a test's look at the windows behind the question.
    std::function<void()> whileAsking;

    QStringList Texts() const;

    Answer Message(const QString& text, Buttons buttons, Icon icon, const QString& caption) override;
    QString OpenFileName(const QString& title, const QString& filter) override;
    QString SaveFileName(const QString& title, const QString& filter) override;
    QString AskWithButtons(const QString& text, const QStringList& captions, const QString& caption) override;
    // Answers from `choices`; unscripted, Enter presses nothing, so the answer is Esc's (the second caption).
    QString AskWithoutDefault(const QString& text, const QStringList& captions, const QString& caption) override;
    // Answers from `typedTexts`, "" (cancelled) when it is empty; the question is recorded in `shown`.
    QString AskText(const QString& question, const QString& caption) override;
};
