#include "common/Globals.h"

#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "data/Database.h"
#include "data/Preferences.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

// The helpers of Globals.h that work on widgets or the desktop; the rest, which the engines use, are in Globals.cpp.

namespace {

// What the shell answers: above 32 when the document was handed to a program, a small number otherwise.
constexpr int kShellOpened = 33;
constexpr int kShellNoAssociation = 31;

// Backslashes separate folders as slashes do, so that paths written on Windows work here too.
QString ResolveDocument(const QString& document)
{
    const QString path = QString(document).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!QFileInfo(path).isRelative())
        return path;
    const QString besideProgram = QDir(gAppPath).absoluteFilePath(path);
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    return QDir::current().absoluteFilePath(path);
}

} // namespace

int GetComboItemData(const QComboBox& combo, qint16 fallback)
{
    int index = combo.currentIndex();
    if (index < 0) {
        if (fallback == -1)
            return 0;
        index = fallback;
    }
    // An entry without item data, or a fallback past the last entry, reads as 0.
    return combo.itemData(index).toInt();
}

int ChosenKey(const QComboBox& combo, std::optional<int> storedKey)
{
    if (combo.currentIndex() < 0 && storedKey)
        return *storedKey;
    return GetComboItemData(combo, 0);
}

int FindComboIndex(const QComboBox& combo, const QString& text)
{
    for (int i = 0; i < combo.count(); ++i) {
        if (combo.itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void SelectComboByItemData(QComboBox& combo, int itemData)
{
    for (int i = 0; i < combo.count(); ++i) {
        if (combo.itemData(i).toInt() == itemData) {
            combo.setCurrentIndex(i);
            return;
        }
    }
}

void SelectComboByText(QComboBox& combo, const QString& text)
{
    const int index = FindComboIndex(combo, text);
    if (index >= 0)
        combo.setCurrentIndex(index);
}

bool ConfirmLargeSelection(qint64 count)
{
    if (count <= gSystemSettings().gNumOfRecordsToWarnAbout)
        return false;
    const QString question
        = QStringLiteral("You are about to select %1 records from the database. Do you wish to proceed?").arg(count);
    bool declined = false;
    {
        const WaitCursorLifted answering;
        declined = prompter().Message(question, Prompter::Buttons::OkCancel, Prompter::Icon::Question)
            == Prompter::Answer::Cancel;
    }
    return declined;
}

int OpenDocument(QWidget* window, const QString& document)
{
    // The platform shows its own message when nothing can open the document; no owner is needed for that.
    Q_UNUSED(window);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(ResolveDocument(document))) ? kShellOpened
                                                                                     : kShellNoAssociation;
}
