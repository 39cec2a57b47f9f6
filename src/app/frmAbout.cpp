/*
 * Shows the program's title and version and opens the platform's system information tool. The box
 * and the splash window take their version line from the same function. The tool is searched for
 * anew on each click, so one installed while the program runs is found.
 */
#include "app/frmAbout.h"

#include "common/Controls.h"
#include "common/Prompter.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
{
    setWindowTitle(QStringLiteral("About MyApp"));

    auto* title = new QLabel(QStringLiteral("Velmora"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont large = title->font();
    // Relative to the default font, so the title grows with the user's font setting.
    large.setPointSizeF(large.pointSizeF() * 2);
    large.setBold(true);
    title->setFont(large);
    auto* version = new QLabel(VersionText(), this);
    version->setObjectName(QStringLiteral("lblVersion"));

    auto* cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    auto* cmdSysInfo = MakeButton(this, "cmdSysInfo", QStringLiteral("&System Info..."));
    // OK is the cancel button too: Escape rejects, which closes the box the same way.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, &ShowSystemInfo);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    buttons->addStretch();
    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(version);
    text->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(text);
    layout->addSpacing(24);
    layout->addLayout(buttons);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The three numbers are fixed when the program is built; each arg() fills the lowest placeholder
// still open, so their order matters.
QString VersionText()
{
    return QStringLiteral("Version %1.%2.%3")
        .arg(VELMORA_VERSION_MAJOR)
        .arg(VELMORA_VERSION_MINOR)
        .arg(VELMORA_VERSION_PATCH);
}

// The first name found on the search path wins: with both hardinfo and kinfocenter installed,
// hardinfo is returned. An empty string means that none was found.
QString FindSystemInfoTool()
{
    // Windows' own tool, then the desktop ones of the Linux world.
    for (const char* name : {"msinfo32", "hardinfo2", "hardinfo", "kinfocenter"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

void ShowSystemInfo()
{
    const QString tool = FindSystemInfoTool();
    // Two failures share one message: no tool was found, or the one found could not be started.
    // The order of the test matters, as an empty name must not be started. The tool runs detached
    // and outlives the program.
    if (tool.isEmpty() || !QProcess::startDetached(tool, {}))
        prompter().Message(QStringLiteral("System Information is unavailable at this time"));
}
