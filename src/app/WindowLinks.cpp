/*
 * Gives the lookup editor's row actions their targets in the import and mail subsystems, keeping
 * those includes out here.
 */
#include "app/WindowLinks.h"

#include "catalogue/frmLookupEditor.h"
#include "import/frmMapResellerFile.h"
#include "mail/SendEmails.h"

void LinkSubsystemWindows()
{
    frmLookupEditor::SetRowActions({
        .editFileFormat = [](int resellerID, QWidget* owner) { frmMapResellerFile::OpenModal(resellerID, owner); },
        .sendTestMessage = &SendTestMessage,
    });
}
