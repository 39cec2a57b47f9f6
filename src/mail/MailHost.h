#pragma once

#include <QString>

// What the mail runs need from the window that hosts them, so that they include no widget header: the
// fourth status panel and the orders filter in force. The main window installs itself; without it the panel
// text is only kept and no filter applies.
class MailHost
{
public:
    virtual ~MailHost() = default;
    // The whole panel text ("Email status: idle").
    virtual void ShowEmailStatus(const QString& text) = 0;
    // The condition of the orders filter as the main list applies it; "" when it is off.
    virtual QString OrdersFilterCondition() = 0;
};

MailHost& mailHost();
// Installs the host (not owned); nullptr returns to the default one.
void SetMailHost(MailHost* host);
// The last text shown in the panel, through whichever host.
QString LastEmailStatus();
