#pragma once

#include <QString>
#include <QStringList>

// Every message box, question, file dialog and choice dialog of the program goes through the prompter, so
// that the engine code never shows a widget itself and tests answer from a script.
class Prompter
{
public:
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Answer { Ok, Cancel, Yes, No };
    enum class Icon { Information, Question, Warning, Critical };

    virtual ~Prompter() = default;

    // A message box; without a caption of its own it carries the program's title, "Velmora".
    virtual Answer Message(const QString& text,
                           Buttons buttons = Buttons::Ok,
                           Icon icon = Icon::Information,
                           const QString& caption = QString())
        = 0;
    // The platform's Open or Save dialog; "" when the user cancels. `filter` is in the form
    // "All (*.*)|*.*|Csv (*.csv)|*.csv".
    virtual QString OpenFileName(const QString& title, const QString& filter) = 0;
    virtual QString SaveFileName(const QString& title, const QString& filter) = 0;
    // The Save dialog for a file that is added to at its end (a log): an existing file is chosen without a
    // question about replacing it.
    virtual QString AppendFileName(const QString& title, const QString& filter) { return SaveFileName(title, filter); }
    // A message with up to four buttons; answers with the caption of the button pressed.
    virtual QString AskWithButtons(const QString& text, const QStringList& captions, const QString& caption) = 0;
    // As AskWithButtons, but Enter presses no button, for a choice none of whose answers may be taken by accident;
    // Esc answers the second caption.
    virtual QString AskWithoutDefault(const QString& text, const QStringList& captions, const QString& caption)
    {
        return AskWithButtons(text, captions, caption);
    }
    // The folder the next file dialog opens at ("" for the platform's choice); the file helpers set it.
    QString fileDialogFolder;
    // A line of text typed in answer to `question`; "" when cancelled. Prompters that ask nothing answer "".
    virtual QString AskText(const QString& /*question*/, const QString& /*caption*/) { return QString(); }
};

Prompter& prompter();
// Installs the prompter the program uses (not owned); nullptr returns to the default one.
void SetPrompter(Prompter* prompter);
// The default (not owned): the Qt one in a program with windows (InstallQtPrompter). Without one, a program shows
// nothing: each message goes to standard error and each question is cancelled.
void SetDefaultPrompter(Prompter* prompter);

inline const char* kProgramTitle = "Velmora";
