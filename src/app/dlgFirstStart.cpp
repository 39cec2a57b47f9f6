/*
 * Asks how to begin when there is no database file, and turns the button pressed into a
 * FirstStartChoice. Each button goes through Choose, which records the answer and closes the
 * dialog; AskFirstStart runs the dialog modally and reads the answer afterwards. Escape bypasses
 * Choose, so the answer keeps its initial value, Quit.
 */
#include "app/dlgFirstStart.h"

#include "common/Controls.h"
#include "common/Prompter.h"
#include "data/Database.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

dlgFirstStart::dlgFirstStart(const QString& dataDir, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
{
    setObjectName(QStringLiteral("dlgFirstStart"));
    setWindowTitle(QString::fromLatin1(kProgramTitle));

    auto* message = PlainLabel(
        QStringLiteral(
            "Velmora keeps all its data in one database file, which is not there yet:\n%1\n\n"
            "Start with an empty database for your own data, or with the sample database to try the program out?")
            .arg(QDir::toNativeSeparators(QDir(dataDir).filePath(QString::fromLatin1(kDatabaseFileName)))),
        this);
    message->setObjectName(QStringLiteral("lblMessage"));
    // The folder comes from the environment: plain text, selectable so that it can be copied.
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setWordWrap(true);
    // A wrapping label has no natural width of its own; 72 average characters keep the lines
    // readable in any font size.
    message->setMinimumWidth(fontMetrics().averageCharWidth() * 72);

    auto* cmdEmpty = new QPushButton(QStringLiteral("&Empty Database"), this);
    cmdEmpty->setObjectName(QStringLiteral("cmdEmpty"));
    cmdEmpty->setDefault(true);
    auto* cmdSample = new QPushButton(QStringLiteral("&Sample Database"), this);
    cmdSample->setObjectName(QStringLiteral("cmdSample"));
    auto* cmdQuit = new QPushButton(QStringLiteral("&Quit"), this);
    cmdQuit->setObjectName(QStringLiteral("cmdQuit"));
    connect(cmdEmpty, &QPushButton::clicked, this, [this] { Choose(FirstStartChoice::EmptyDatabase); });
    connect(cmdSample, &QPushButton::clicked, this, [this] { Choose(FirstStartChoice::SampleDatabase); });
    connect(cmdQuit, &QPushButton::clicked, this, [this] { Choose(FirstStartChoice::Quit); });

    auto* buttons = ButtonRow({}, {cmdEmpty, cmdSample, cmdQuit});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->setContentsMargins(18, 18, 18, 18);
    // The dialog takes its size from the layout, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The choice is stored before the dialog closes, because closing ends exec() and the caller reads
// it right after. Both database answers accept; only Quit rejects, as Escape does.
void dlgFirstStart::Choose(FirstStartChoice choice)
{
    m_choice = choice;
    if (choice == FirstStartChoice::Quit)
        reject();
    else
        accept();
}

FirstStartChoice AskFirstStart(const QString& dataDir)
{
    dlgFirstStart dialog(dataDir);
    // The result of exec() is not used: it could not tell the empty database from the sample one.
    dialog.exec();
    return dialog.Choice();
}
