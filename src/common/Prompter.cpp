/*
 * Picks the prompter the program talks through: the installed one first, then the default, then a
 * silent one that writes messages to standard error. The choice is made afresh at each call of
 * prompter(), so an installed prompter takes over at once and removing it brings the default back.
 */
#include "common/Prompter.h"

#include <cstdio>

namespace {

// A program without windows until it installs a prompter of its own: nothing can be shown or answered.
class SilentPrompter : public Prompter
{
public:
    Answer Message(const QString& text, Buttons buttons, Icon, const QString&) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        switch (buttons) {
        case Buttons::Ok:
            return Answer::Ok;
        case Buttons::YesNo:
            return Answer::No;
        case Buttons::OkCancel:
        case Buttons::YesNoCancel:
            break;
        }
        return Answer::Cancel;
    }
    QString OpenFileName(const QString&, const QString&) override { return QString(); }
    QString SaveFileName(const QString&, const QString&) override { return QString(); }
    QString AskWithButtons(const QString& text, const QStringList& captions, const QString& caption) override
    {
        Message(text, Buttons::Ok, Icon::Question, caption);
        // The second caption, the one Esc answers in AskWithoutDefault; value() gives an empty
        // string when fewer than two were passed.
        return captions.value(1);
    }
};

Prompter* gInstalled = nullptr;
Prompter* gDefault = nullptr;

} // namespace

Prompter& prompter()
{
    static SilentPrompter silent;
    if (gInstalled)
        return *gInstalled;
    return gDefault ? *gDefault : silent;
}

void SetPrompter(Prompter* installed)
{
    gInstalled = installed;
}

void SetDefaultPrompter(Prompter* prompter)
{
    gDefault = prompter;
}
