/*
 * Sets up what the mail tests run against: a database for orders, a host that records status
 * texts, and process-wide mail settings given test values and reset at the end. A test adds
 * accounts, products and orders through the Add methods, which protect, encode or quote the
 * values, then runs the mail code and reads the outcome from the panel, the EmailSent mark or the
 * messages the test server received. Since host, settings and key path are global, two fixtures
 * must not be alive at once.
 */
#pragma once

#include "app/OrdersFixture.h"
#include "data/Preferences.h"
#include "data/StoredPassword.h"
#include "mail/MailHost.h"
#include "mail/Smtp.h"
#include "support/SmtpTestServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Every text the fourth status panel was given.
struct PanelRecorder : MailHost
{
    QStringList texts;
    // Returned as the host's filter condition; empty unless a test sets it.
    QString filter;
    // Registers its own address, so a recorder must stay where it was built. The destructor sets
    // the host to null and does not bring back an earlier one.
    PanelRecorder() { SetMailHost(this); }
    ~PanelRecorder() override { SetMailHost(nullptr); }
    void ShowEmailStatus(const QString& text) override { texts << text; }
    QString OrdersFilterCondition() override { return filter; }
};

// A fresh database, a scripted prompter, a recorded panel and the transport pointed at the test server's CA,
// with time-outs short enough for a stall to fail within a second or two.
struct MailFixture : OrdersFixture
{
    PanelRecorder panel;
    QTemporaryDir files;

    explicit MailFixture(const SmtpTestServer* server = nullptr)
    {
        // Both settings objects start from their defaults, so nothing a previous test changed
        // carries over.
        gSystemSettings() = SystemSettings();
        gMailTransport() = MailTransportSettings();
        gMailTransport().connectTimeoutSeconds = 2;
        gMailTransport().responseTimeoutSeconds = 1;
        if (server)
            gMailTransport().caFile = server->CaFile();
        // Puts the key inside the temporary folder. This comes before a test can call AddAccount,
        // which protects its password.
        SetPasswordKeyFilePath(files.filePath(QStringLiteral("key/mail-password.key")));
    }
    ~MailFixture()
    {
        gMailTransport() = MailTransportSettings();
        gSystemSettings() = SystemSettings();
        // The destructor's body runs before the members go, so the key path is cleared while the
        // folder still exists.
        SetPasswordKeyFilePath(QString());
    }

    // Replaces a file of the same name. A short write ends the program, so a test never runs on
    // half a template; the file is closed by the time the caller has the path.
    QString WriteFile(const QString& name, const QByteArray& content) const
    {
        QFile file(files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(name));
        return file.fileName();
    }

    // An account as the mail accounts editor stores it: the password protected.
    int AddAccount(const QString& server,
                   bool authentication = false,
                   const QString& user = QString(),
                   const QString& password = QString(),
                   const QString& name = QStringLiteral("Velmora Sales"),
                   const QString& address = QStringLiteral("sales@velmora.test")) const
    {
        // If protecting fails, an empty password is stored and the insert still goes ahead.
        const QString stored = ProtectPassword(password).value_or(QString());
        return Insert(QStringLiteral("INSERT INTO MailAccounts (name, address, SMTPServer, authentication, userName, "
                                     "userPassword) VALUES (%1, %2, %3, %4, %5, %6)")
                          .arg(QuoteForDatabase(name), QuoteForDatabase(address), QuoteForDatabase(server))
                          .arg(authentication ? QStringLiteral("Yes") : QStringLiteral("No"))
                          .arg(QuoteForDatabase(user), QuoteForDatabase(stored)));
    }
    // A product with its e-mail: the paths and the subject are stored encoded.
    int AddMailProduct(const QString& name,
                       const QString& templatePath,
                       const QString& subject,
                       int account,
                       const QString& attachment = QString()) const
    {
        // EncodeForDatabase returns text without quotes, so the statement supplies them;
        // QuoteForDatabase, used for accounts, brings its own. Exchanging one for the other means
        // changing the statement too.
        return Insert(QStringLiteral("INSERT INTO Products (ProductName, EmailFileName, AttachFileName, Subject, "
                                     "EmailAccount) VALUES ('%1', '%2', '%3', '%4', %5)")
                          .arg(EncodeForDatabase(name),
                               EncodeForDatabase(templatePath),
                               EncodeForDatabase(attachment),
                               EncodeForDatabase(subject))
                          .arg(account));
    }
    // The order starts with EmailSent at No, so IsMarked is false until something marks it.
    int AddFullOrder(int user,
                     int product,
                     int reseller,
                     const QString& resellerOrderID,
                     const QString& device,
                     const QString& regCode) const
    {
        return Insert(
            QStringLiteral("INSERT INTO Orders (UserID, ProductID, ResellerID, ResellerOrderID, "
                           "DeviceUniqueName, RegCode, EmailSent) VALUES (%1, %2, %3, %4, '%5', %6, No)")
                .arg(user)
                .arg(product)
                .arg(reseller)
                .arg(QuoteForDatabase(resellerOrderID), EncodeForDatabase(device), QuoteForDatabase(regCode)));
    }
    // A trigger that runs `action` on the update of one order, `when` BEFORE or AFTER it: SQLite's own, or a
    // PL/pgSQL function on PostgreSQL, whose `pgAction` is PL/pgSQL.
    void OnOrderUpdate(const char* when, int order, const QString& sqliteAction, const QString& pgAction) const
    {
        // The trigger has a fixed name, so a test can call this once per database. Both actions
        // are given without a final semicolon, which the templates add.
        if (TestEngine() == SqlEngine::Sqlite) {
            db.Exec(
                QStringLiteral("CREATE TRIGGER onOrderUpdate %1 UPDATE ON Orders WHEN NEW.OrderID = %2 BEGIN %3; END")
                    .arg(QLatin1String(when), QString::number(order), sqliteAction));
            return;
        }
        // PostgreSQL needs a function for the trigger, and the IF inside it does the work of
        // SQLite's WHEN. RETURN NEW matters for BEFORE, where returning null would cancel the
        // update. ExecuteScript reports failure by its result, so it is turned into an exception;
        // otherwise the test would go on without its trigger.
        DbError error;
        if (!gDatabase->ExecuteScript(
                QStringLiteral(
                    "CREATE FUNCTION onOrderUpdate() RETURNS trigger AS $$ BEGIN IF NEW.OrderID = %2 THEN %3; "
                    "END IF; RETURN NEW; END $$ LANGUAGE plpgsql; CREATE TRIGGER onOrderUpdate %1 UPDATE ON "
                    "Orders FOR EACH ROW EXECUTE FUNCTION onOrderUpdate();")
                    .arg(QLatin1String(when), QString::number(order), pgAction),
                &error))
            throw DatabaseFailure(error);
    }
    bool IsMarked(int order) const
    {
        return db.Scalar(QStringLiteral("SELECT EmailSent FROM Orders WHERE OrderID = %1").arg(order)).toBool();
    }
};

// A missing key, or a value that is not a string, gives an empty string.
inline QString Field(const QJsonObject& message, const char* name)
{
    return message.value(QLatin1String(name)).toString();
}

// These are the addresses of the SMTP envelope, which decide delivery, not those of the To header.
// A message without the key gives an empty list.
inline QStringList Recipients(const QJsonObject& message)
{
    QStringList list;
    for (const QJsonValue& value : message.value(QLatin1String("rcpt_tos")).toArray())
        list << value.toString();
    return list;
}

// Has to be a macro: QVERIFY2 returns from the function it stands in, and from a helper the test
// itself would carry on.
#define REQUIRE_SERVER(server) QVERIFY2((server).IsRunning(), qPrintable((server).Error()))
