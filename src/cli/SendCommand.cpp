// velmora-cli send-registrations: the order e-mail run of one product or of every product.
#include "catalogue/ProductStore.h"
#include "cli/CliArguments.h"
#include "cli/CliCommands.h"
#include "cli/CliPrompter.h"
#include "cli/LookUp.h"
#include "data/DBUtil.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "mail/MailHost.h"
#include "mail/SendEmails.h"

#include <utility>

namespace {

// The main window's e-mail status panel, as one line on a terminal. No orders filter applies: the filter is the
// main window's, and a run without it sends every order that has not had its e-mail.
class CliMailHost : public MailHost
{
public:
    CliMailHost() { SetMailHost(this); }
    ~CliMailHost() override { SetMailHost(nullptr); }
    CliMailHost(const CliMailHost&) = delete;
    CliMailHost& operator=(const CliMailHost&) = delete;

    void ShowEmailStatus(const QString& text) override { m_progress.Show(text); }
    QString OrdersFilterCondition() override { return QString(); }
    void EndProgress() { m_progress.Clear(); }

private:
    ProgressLine m_progress;
};

// The products as the main window's product selector lists them: key and name, in its order.
QList<std::pair<int, QString>> ProductEntries()
{
    QList<std::pair<int, QString>> entries;
    RecordSet rs = gDatabase->OpenRecordset(ProductsByNameSql(QStringLiteral("ProductID, ProductName")));
    for (; !rs.Eof(); rs.MoveNext())
        entries.append({GetFieldLong(rs.Fields(0), 0), GetDecodedFieldString(rs.Fields(1), QString())});
    return entries;
}

} // namespace

int RunSendRegistrationsCommand(const CliArguments& args)
{
    CliMailHost host;
    if (args.Has("all")) {
        const bool done = SendAllRegistrationEmails(ProductEntries());
        host.EndProgress();
        return Cli().Finish(!done);
    }
    const int productID = FindKey(kProducts, args.Value("product"));
    if (productID == 0)
        return Cli().Finish(true);
    const std::optional<Product> product = ReadProduct(productID);
    const qint32 result
        = SendRegistrationEmails(QString::number(productID), product ? product->name : QString(), true, 0);
    host.EndProgress();
    return Cli().Finish(result != 0);
}
