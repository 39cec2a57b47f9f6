/*
 * Stands in for the user's dialogs in tests: each call records what it was asked, then takes the
 * next scripted reply or falls back to a default. Being constructed is enough to put it in force.
 */
#include "support/ScriptedPrompter.h"

ScriptedPrompter::ScriptedPrompter()
{
    SetPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    // Leaves no prompter set, not the one before, so two of these should not overlap.
    SetPrompter(nullptr);
}

QStringList ScriptedPrompter::Texts() const
{
    QStringList texts;
    for (const Shown& s : shown)
        texts << s.text;
    return texts;
}

Prompter::Answer ScriptedPrompter::Message(const QString& text, Buttons buttons, Icon, const QString& caption)
{
    shown.append({text, buttons, caption.isEmpty() ? QString::fromLatin1(kProgramTitle) : caption});
    // Runs after the text is recorded and before the queue is read, so it can look at `shown` and
    // still queue the answer.
    if (whileAsking)
        whileAsking();
    if (!answers.isEmpty())
        return answers.dequeue();
    return (buttons == Buttons::Ok || buttons == Buttons::OkCancel) ? Answer::Ok : Answer::Yes;
}

QString ScriptedPrompter::OpenFileName(const QString& title, const QString&)
{
    fileDialogTitles << title;
    fileDialogFolders << fileDialogFolder;
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedPrompter::SaveFileName(const QString& title, const QString& filter)
{
    // Open and save dialogs share one queue of names, so queue them in the order the dialogs
    // appear.
    return OpenFileName(title, filter);
}

QString ScriptedPrompter::AskWithButtons(const QString& text, const QStringList& captions, const QString& caption)
{
    shown.append({text, Buttons::Ok, caption});
    if (!choices.isEmpty())
        return choices.dequeue();
    return captions.value(0);
}

QString ScriptedPrompter::AskWithoutDefault(const QString& text, const QStringList& captions, const QString& caption)
{
    shown.append({text, Buttons::Ok, caption});
    if (!choices.isEmpty())
        return choices.dequeue();
    return captions.value(1);
}

QString ScriptedPrompter::AskText(const QString& question, const QString& caption)
{
    shown.append({question, Buttons::OkCancel, caption});
    return typedTexts.isEmpty() ? QString() : typedTexts.dequeue();
}
