/*
 * Passes the mail runs' status text and filter requests on to the installed host, keeping the last
 * text on the way.
 */
#include "mail/MailHost.h"

namespace {

class QuietHost : public MailHost
{
public:
    void ShowEmailStatus(const QString&) override { }
    QString OrdersFilterCondition() override { return QString(); }
};

QuietHost gQuietHost;
MailHost* gHost = &gQuietHost;
QString gLastStatus = QStringLiteral("Email status: idle");

// Records what the host shows, whichever host it is.
class RecordingHost : public MailHost
{
public:
    void ShowEmailStatus(const QString& text) override
    {
        gLastStatus = text;
        gHost->ShowEmailStatus(text);
    }
    QString OrdersFilterCondition() override { return gHost->OrdersFilterCondition(); }
};

RecordingHost gRecordingHost;

} // namespace

MailHost& mailHost()
{
    // The recorder is handed out, not the host itself, so a reference kept by a caller still
    // reaches the current host after SetMailHost.
    return gRecordingHost;
}

void SetMailHost(MailHost* host)
{
    gHost = host ? host : &gQuietHost;
}

QString LastEmailStatus()
{
    return gLastStatus;
}
