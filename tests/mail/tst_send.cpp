/*
 * Exercises the sending of single messages against a scripted SMTP server on this computer, from
 * address checks and encryption to time-outs and the reuse of connections. A test fills in a
 * Message, calls Send and compares the returned number with the last failure, the status panel and
 * what the server recorded. Transport and system settings are global, so tests change them after
 * the fixture is made and before they send. A MailSessionScope, also found without being passed to
 * Send, lets the messages sent during its life share a connection. The last tests call the header,
 * date and body encoders directly.
 */
#include "MailFixture.h"
#include "mail/MailMessage.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <ctime>

namespace {

// Used for logins and then searched for in the texts shown, so it has to be a word that cannot
// occur there by chance.
const QString kSecret = QStringLiteral("pa55-w0rd!");

// Send with the parameters a test varies; the rest as the order e-mails pass them.
struct Message
{
    QString server;
    bool auth = false;
    QString user;
    QString password;
    QString fromName = QStringLiteral("Velmora Sales");
    QString from = QStringLiteral("sales@velmora.test");
    QString to = QStringLiteral("anna@example.com");
    QString cc;
    QString bcc;
    QString subject = QStringLiteral("Your registration");
    QString body = QStringLiteral("Hello\r\n");
    QString attachment;

    // The leading :: is needed, as a plain Send would name this member. The two brace lists fill
    // the account and the message by position, so a change to the order of their fields must be
    // followed here. The account's last field stays empty.
    qint32 Send() const
    {
        return ::Send({server, auth, user, password, fromName, from, {}}, {to, cc, bcc, subject, body, attachment});
    }
};

} // namespace

// Each test that sends has a server of its own, so its counts of messages, connections and
// commands start at zero in every test and every data row.
class TestSend : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void messageArrivesAsStandardMail();
    void headerValuesCannotAddHeaders();
    void addressesThatCannotBeMailboxesAreRefused_data();
    void addressesThatCannotBeMailboxesAreRefused();
    void noRecipientsSendsNothing();
    void headerAndEnvelopeAgree();
    void foreignLettersBeforeTheAtNeedSmtpUtf8_data();
    void foreignLettersBeforeTheAtNeedSmtpUtf8();
    void debugModeRoutesToTheDefaultAddress_data();
    void debugModeRoutesToTheDefaultAddress();
    void serverFaultsFailTheMessage_data();
    void serverFaultsFailTheMessage();
    void loginOnlyOverVerifiedTls_data();
    void loginOnlyOverVerifiedTls();
    void accountCaFileVouchesForItsServer_data();
    void accountCaFileVouchesForItsServer();
    void onlyLiteralLoopbackIsThisComputer_data();
    void onlyLiteralLoopbackIsThisComputer();
    void oneSessionSharesOneConnection();
    void closedSessionIsReconnectedOnce();
    void stallFailsOnceAndClosesAtOnce_data();
    void stallFailsOnceAndClosesAtOnce();
    void handshakeStallSaysTheConnectTimeOut();
    void slowReadingServerIsNotSilent();
    void headerEncodingFoldsLongAndForeignTexts();
    void dateTakesTheOffsetOfItsInstant();
    void bodyIsQuotedPrintable_data();
    void bodyIsQuotedPrintable();
};

void TestSend::messageArrivesAsStandardMail()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    // Every byte value, forty times over, 10240 bytes in all. NUL, CR, LF and bytes above 127 are
    // among them, so the attachment arrives intact only if it is encoded for the way.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    bytes = bytes.repeated(40);
    Message m;
    m.server = server.Address();
    // The quotes would end a quoted name too early and the ü is not ASCII, so the name needs both
    // kinds of care and must still come back as typed.
    m.fromName = QStringLiteral("Müller \"Sales\" & Co");
    m.to = QStringLiteral("anna@example.com; bob@example.com");
    m.cc = QStringLiteral("carl@example.com");
    m.bcc = QStringLiteral("hidden@example.com");
    m.subject = QStringLiteral("Ihre Registrierung für Velmora — ok");
    // A line far beyond 998 octets, non-ASCII text, a lone dot line and a trailing blank.
    const QString longLine = QString(QStringLiteral("é")).repeated(1500);
    // A line with nothing but a dot ends a message in SMTP unless it is escaped, and a blank at
    // the end of a line can be lost on the way. Both must be in the body that arrives.
    m.body = QStringLiteral("Grüße,\r\n.\r\n") + longLine + QStringLiteral("\r\nend \r\n");
    m.attachment = f.WriteFile(QStringLiteral("Lizenz ä.bin"), bytes);

    QCOMPARE(m.Send(), 0);
    QCOMPARE(f.panel.texts.last(), QStringLiteral("Email status: idle"));
    // These two are looked for anywhere among the texts, because others may come before, between
    // or after them.
    QVERIFY(f.panel.texts.contains(QStringLiteral("Email status: Connecting")));
    QVERIFY(f.panel.texts.contains(QStringLiteral("Email status: Sending")));

    const QList<QJsonObject> messages = server.Messages();
    QCOMPARE(messages.size(), 1);
    const QJsonObject& got = messages[0];
    QCOMPARE(Field(got, "mail_from"), QStringLiteral("sales@velmora.test"));
    // The envelope names all four recipients, the hidden one included. The checks on the header
    // and the raw text below make sure that this address appears nowhere in the message itself.
    QCOMPARE(Recipients(got),
             (QStringList{"anna@example.com", "bob@example.com", "carl@example.com", "hidden@example.com"}));
    QVERIFY2(got.value(QLatin1String("defects")).toArray().isEmpty(), qPrintable(Field(got, "raw")));
    QVERIFY(!got.value(QLatin1String("has_bcc")).toBool());
    QVERIFY(!QString::fromUtf8(FromBase64Field(got, "raw")).contains(QLatin1String("hidden@")));
    // The Date parses with its zone; the Message-ID is local@domain in angle brackets.
    QVERIFY(!Field(got, "date_parsed").isEmpty());
    // Ten minutes leave room for a slow machine and still catch a wrong zone, which would usually
    // be off by an hour or more.
    QVERIFY(QDateTime::fromString(Field(got, "date_parsed"), Qt::ISODate).secsTo(QDateTime::currentDateTime()) < 600);
    QVERIFY(
        QRegularExpression(QStringLiteral("^<[^<>@\\s]+@velmora\\.test>$")).match(Field(got, "message_id")).hasMatch());
    QCOMPARE(Field(got, "from_name"), m.fromName);
    QCOMPARE(Field(got, "from_address"), m.from);
    // Recipients are typed with semicolons between them, but the header lists them with commas, as
    // mail requires.
    QCOMPARE(Field(got, "to"), QStringLiteral("anna@example.com, bob@example.com"));
    QCOMPARE(Field(got, "cc"), QStringLiteral("carl@example.com"));
    QCOMPARE(Field(got, "subject"), m.subject);
    QCOMPARE(Field(got, "body"), m.body);
    // Splitting at LF leaves the CR on each line, so the limit of 78 includes it. The long line of
    // the body and the attachment have to be broken up to stay within it.
    for (const QByteArray& line : FromBase64Field(got, "raw").split('\n'))
        QVERIFY2(line.size() <= 78, line.constData());
    const QJsonArray attachments = got.value(QLatin1String("attachments")).toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(Field(attachments[0].toObject(), "filename"), QStringLiteral("Lizenz ä.bin"));
    QCOMPARE(FromBase64Field(attachments[0].toObject(), "data"), bytes);
}

// Name and subject are free text from outside and end up in header lines. A line break kept in
// them would start a header of the sender's choosing, or with an empty line even the body.
void TestSend::headerValuesCannotAddHeaders()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    Message m;
    m.server = server.Address();
    m.fromName = QStringLiteral("Sales\r\nBcc: victim@example.com");
    m.subject = QStringLiteral("Hi\r\nX-Injected: yes\n\r\nbody?");
    QCOMPARE(m.Send(), 0);
    const QJsonObject got = server.Messages().value(0);
    const QStringList headers = got.value(QLatin1String("header_names")).toVariant().toStringList();
    QVERIFY(!headers.contains(QStringLiteral("Bcc"), Qt::CaseInsensitive));
    QVERIFY(!headers.contains(QStringLiteral("X-Injected"), Qt::CaseInsensitive));
    // Line breaks are taken out without a blank in their place, so the three parts of the subject
    // run together on one line and remain plain subject text.
    QCOMPARE(Field(got, "subject"), QStringLiteral("HiX-Injected: yesbody?"));
    // The name contained a Bcc line; its address must not have become a recipient either.
    QCOMPARE(Recipients(got), QStringList{"anna@example.com"});
}

void TestSend::addressesThatCannotBeMailboxesAreRefused_data()
{
    // Each row spoils one of the two addresses and leaves the other valid, so only the spoiled one
    // can be the reason for the refusal.
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");
    QTest::newRow("envelope command in To") << "anna@example.com>\r\nRCPT TO:<evil@example.com"
                                            << "s@velmora.test";
    QTest::newRow("LF in To") << "anna@example.com\nDATA"
                              << "s@velmora.test";
    // Put together from pieces because a plain literal would be cut off at the NUL, leaving a
    // valid address.
    QTest::newRow("NUL in To") << QStringLiteral("anna@example.com") + QChar(0) + QStringLiteral("x")
                               << "s@velmora.test";
    QTest::newRow("blank in To") << "anna @example.com"
                                 << "s@velmora.test";
    QTest::newRow("angle bracket in To") << "<anna@example.com>"
                                         << "s@velmora.test";
    // Only the semicolon separates recipients. With a comma the text counts as one address, and
    // that has two @ signs.
    QTest::newRow("two addresses in one") << "anna@example.com,bob@example.com"
                                          << "s@velmora.test";
    QTest::newRow("source route") << "@route.test:bob@example.com"
                                  << "s@velmora.test";
    QTest::newRow("no at sign") << "anna.example.com"
                                << "s@velmora.test";
    QTest::newRow("bad sender") << "anna@example.com"
                                << "s@velmora.test>\r\nRCPT TO:<evil@x.test";
    // SMTP itself knows an empty sender, used for delivery reports, but for the messages sent here
    // it is refused.
    QTest::newRow("empty sender") << "anna@example.com"
                                  << "";
}

void TestSend::addressesThatCannotBeMailboxesAreRefused()
{
    QFETCH(QString, to);
    QFETCH(QString, from);
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    Message m;
    m.server = server.Address();
    m.to = to;
    m.from = from;
    QCOMPARE(m.Send(), qint32(kMailErrorBadAddress));
    // The panel shows the number of kMailErrorBadAddress, 901, in front of the reason.
    QVERIFY(f.panel.texts.last().startsWith(QStringLiteral("Email status: Error (901) ")));
    // The addresses are checked before any connection is made, so the server sees nothing, not
    // even a greeting.
    QCOMPARE(server.Connections(), 0);
}

void TestSend::headerAndEnvelopeAgree()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    Message m;
    m.server = server.Address();
    // 17 characters, 70 times, less the blank trimmed at the end, make 1189. Left on one line, the
    // name alone would go beyond the 998 octets a mail line may have.
    m.fromName = QString(QStringLiteral("Sales Department ")).repeated(70).trimmed();
    // A domain of another script goes in its ASCII form, in the envelope and the header alike.
    m.to = QStringLiteral("anna@bücher.example; \"bob smith\"@example.com");
    QCOMPARE(m.Send(), 0);
    const QJsonObject got = server.Messages().value(0);
    // In quotes the part before the @ may contain a blank; the unquoted "anna @example.com" is
    // refused in the test above.
    QCOMPARE(Recipients(got), (QStringList{"anna@xn--bcher-kva.example", "\"bob smith\"@example.com"}));
    QCOMPARE(Field(got, "to"), QStringLiteral("anna@xn--bcher-kva.example, \"bob smith\"@example.com"));
    QCOMPARE(Field(got, "from_name"), m.fromName);
    QVERIFY2(got.value(QLatin1String("defects")).toArray().isEmpty(), qPrintable(Field(got, "raw")));
    // With so long a name only the hard limit of 998 is demanded, not the 78 of the ordinary
    // message.
    for (const QByteArray& line : FromBase64Field(got, "raw").split('\n'))
        QVERIFY2(line.size() <= 998, line.left(80).constData());
}

void TestSend::foreignLettersBeforeTheAtNeedSmtpUtf8_data()
{
    QTest::addColumn<bool>("offered");
    QTest::newRow("SMTPUTF8 offered") << true;
    QTest::newRow("not offered") << false;
}

// A foreign domain has an ASCII form that any server takes, but the part before the @ has none.
// Such an address can be used only if the server announces SMTPUTF8.
void TestSend::foreignLettersBeforeTheAtNeedSmtpUtf8()
{
    QFETCH(bool, offered);
    SmtpTestServer::Options options;
    options.smtpUtf8 = offered;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    Message m;
    m.server = server.Address();
    m.to = QStringLiteral("müller@example.com");
    // The number is the same as for a malformed address, but this refusal comes later: what the
    // server offers is known only once it has been connected to and greeted.
    QCOMPARE(m.Send(), offered ? 0 : qint32(kMailErrorBadAddress));
    QCOMPARE(server.Messages().size(), offered ? 1 : 0);
    if (offered) {
        QCOMPARE(Recipients(server.Messages()[0]), QStringList{"müller@example.com"});
        QCOMPARE(Field(server.Messages()[0], "to"), QStringLiteral("müller@example.com"));
    } else {
        QCOMPARE(LastMailFailure().text,
                 QStringLiteral("The mail server does not take addresses with letters outside ASCII before the @ (it "
                                "offers no SMTPUTF8): müller@example.com"));
    }
}

void TestSend::noRecipientsSendsNothing()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    Message m;
    m.server = server.Address();
    // With To, Cc and Bcc all empty there is nothing to do: the result is 0, and even the status
    // panel is left alone. That differs from a recipient text that has content but yields no
    // address, tested next.
    m.to.clear();
    QCOMPARE(m.Send(), 0);
    QVERIFY(f.panel.texts.isEmpty());
    // A recipient text of separators only leaves nobody: that is a failure, never a success.
    m.to = QStringLiteral(" ; ;");
    QCOMPARE(m.Send(), qint32(kMailErrorNoRecipient));
    // Covers both calls: neither the empty nor the unusable recipient text leads to a connection.
    QCOMPARE(server.Connections(), 0);
}

void TestSend::debugModeRoutesToTheDefaultAddress_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("bcc");
    QTest::addColumn<QString>("defaultAddress");
    QTest::addColumn<QString>("toHeader");
    QTest::addColumn<int>("result");
    QTest::newRow("To") << "anna@example.com"
                        << ""
                        << "qa@velmora.test"
                        << "qa@velmora.test" << 0;
    // With hidden recipients only, the To header has no address to show and carries an empty group
    // instead, while the envelope goes to the default address as in the first row.
    QTest::newRow("BCC only") << ""
                              << "a@example.com;b@example.com"
                              << "qa@velmora.test"
                              << "undisclosed-recipients:;" << 0;
    // Without a default address the message must fail. It must not fall back on the real
    // recipient, who is not to get mail in debug mode.
    QTest::newRow("no default address") << "anna@example.com"
                                        << ""
                                        << ""
                                        << "" << int(kMailErrorNoRecipient);
}

void TestSend::debugModeRoutesToTheDefaultAddress()
{
    QFETCH(QString, to);
    QFETCH(QString, bcc);
    QFETCH(QString, defaultAddress);
    QFETCH(QString, toHeader);
    QFETCH(int, result);
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    gSystemSettings().gDebugMode = 1;
    gSystemSettings().gDefaultEmailAddress = defaultAddress;
    Message m;
    m.server = server.Address();
    m.to = to;
    m.bcc = bcc;
    QCOMPARE(m.Send(), result);
    const QList<QJsonObject> messages = server.Messages();
    QCOMPARE(messages.size(), result == 0 ? 1 : 0);
    // The envelope holds the default address alone, however many recipients were given: in the BCC
    // row two addresses become one. The panel names the original ones, taken from To or, if that
    // is empty, from BCC.
    if (result == 0) {
        QCOMPARE(Recipients(messages[0]), QStringList{defaultAddress});
        QCOMPARE(Field(messages[0], "to"), toHeader);
        // The status panel says who would have received it.
        QCOMPARE(f.panel.texts.last(),
                 QStringLiteral("Email status: idle (debug: would go to %1)").arg(to.isEmpty() ? bcc : to));
    }
}

void TestSend::serverFaultsFailTheMessage_data()
{
    // Two kinds of number appear below. A reply of the server is returned as it is, such as 550 or
    // 421; a connection that fails without a reply gives kMailErrorTransport plus a code for the
    // cause.
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("auth");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    const QString auth = QStringLiteral("sales:") + kSecret;
    QTest::newRow("connection refused") << QStringList() << QString() << true << int(kMailErrorTransport + 7)
                                        << "Could not connect to the mail server";
    // The server expects another password than the one the test sends, so the login is refused
    // with a real reply and not by a scripted fault.
    QTest::newRow("535 on AUTH") << QStringList() << QStringLiteral("sales:other") << false << 535
                                 << "The mail server refused the login: 535";
    QTest::newRow("550 on RCPT") << QStringList{"rcpt:550:anna@example.com"} << QString() << false << 550
                                 << "The mail server refused the recipient anna@example.com: 550";
    QTest::newRow("451 on MAIL") << QStringList{"mail:451"} << QString() << false << 451
                                 << "The mail server refused the sender sales@velmora.test: 451";
    QTest::newRow("421 on DATA") << QStringList{"data:421"} << QString() << false << 421
                                 << "The mail server refused the message: 421";
    QTest::newRow("dropped during DATA") << QStringList{"data:drop"} << QString() << false
                                         << int(kMailErrorTransport + 56)
                                         << "The connection to the mail server failed during the data step";
    // The 1 second in the text is the silence limit in force for these tests, which keeps a
    // stalled row short.
    QTest::newRow("stalls at MAIL")
        << QStringList{"mail:stall"} << QString() << false << int(kMailErrorTransport + 28)
        << "The mail server stopped answering (nothing for 1 seconds during the sender step)";
}

void TestSend::serverFaultsFailTheMessage()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, auth);
    QFETCH(bool, refused);
    QFETCH(int, number);
    QFETCH(QString, text);
    SmtpTestServer::Options options;
    options.faults = faults;
    options.auth = auth;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    Message m;
    // In the refused row the message goes to port 1 of this computer, where no mail server is
    // expected. The test server still runs, but nothing is sent to it.
    m.server = refused ? QStringLiteral("127.0.0.1:1") : server.Address();
    m.auth = !auth.isEmpty();
    m.user = QStringLiteral("sales");
    // The password is set even in rows without a login, so the search at the end means something
    // in each of them.
    m.password = kSecret;
    QCOMPARE(m.Send(), number);
    const MailFailure failure = LastMailFailure();
    // Only the beginning is compared, because the server's own words or further details may
    // follow.
    QVERIFY2(failure.text.startsWith(text), qPrintable(failure.text));
    QCOMPARE(f.panel.texts.last(), QStringLiteral("Email status: Error (%1) %2").arg(number).arg(failure.text));
    QVERIFY(server.Messages().isEmpty());
    // Looks through every text the panel showed during the sending, not just the last one.
    for (const QString& shown : f.panel.texts + QStringList{failure.text})
        QVERIFY(!shown.contains(kSecret));
}

void TestSend::loginOnlyOverVerifiedTls_data()
{
    // The columns set what the server offers (tls, untrusted) and what the client is told (scheme,
    // plainToLoopback). The last one is the step a failure must name, empty where the login is
    // expected to work.
    QTest::addColumn<QString>("tls");
    QTest::addColumn<bool>("untrusted");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("plainToLoopback");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("step");
    QTest::newRow("STARTTLS") << "starttls" << false << "" << false << 0 << "";
    QTest::newRow("implicit TLS") << "implicit" << false << "smtps://" << false << 0 << "";
    // This row and the next differ only in the permission for a plain login on this computer: with
    // it the message goes out, without it TLS is demanded.
    QTest::newRow("plain login to loopback") << "none" << false << "" << true << 0 << "";
    QTest::newRow("no STARTTLS offered") << "none" << false << "" << false << int(kMailErrorTlsRequired) << "TLS";
    // A certificate that cannot be verified ends the attempt; the client must not go on without
    // encryption.
    QTest::newRow("certificate of another CA")
        << "starttls" << true << "" << false << int(kMailErrorTransport + 60) << "TLS";
    QTest::newRow("implicit TLS, another CA")
        << "implicit" << true << "smtps://" << false << int(kMailErrorTransport + 60) << "TLS";
}

void TestSend::loginOnlyOverVerifiedTls()
{
    QFETCH(QString, tls);
    QFETCH(bool, untrusted);
    QFETCH(QString, scheme);
    QFETCH(bool, plainToLoopback);
    QFETCH(int, number);
    QFETCH(QString, step);
    SmtpTestServer::Options options;
    options.tls = tls;
    options.untrustedCertificate = untrusted;
    options.auth = QStringLiteral("sales:") + kSecret;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    gMailTransport().plainLoginToLoopback = plainToLoopback;
    Message m;
    // An empty scheme leaves just host and port, and encryption then depends on STARTTLS being
    // offered.
    m.server = scheme + server.Address();
    m.auth = true;
    m.user = QStringLiteral("sales");
    m.password = kSecret;
    QCOMPARE(m.Send(), number);
    // Also checked after a success, where the step must be empty.
    QCOMPARE(LastMailFailure().step, step);
    QCOMPARE(server.Messages().size(), number == 0 ? 1 : 0);
    // Refused before the login: the server never saw AUTH.
    if (number != 0)
        QVERIFY(!server.Commands().contains(QStringLiteral("AUTH")));
    QVERIFY(!LastMailFailure().text.contains(kSecret));
}

void TestSend::accountCaFileVouchesForItsServer_data()
{
    QTest::addColumn<QString>("tls");
    QTest::addColumn<bool>("withCaFile");
    QTest::addColumn<int>("number");
    QTest::newRow("STARTTLS, system certificates only") << "starttls" << false << int(kMailErrorTransport + 60);
    QTest::newRow("STARTTLS, the account's CA file") << "starttls" << true << 0;
    QTest::newRow("implicit TLS, the account's CA file") << "implicit" << true << 0;
}

// The test CA is in no system bundle: only the CA file the stored account names lets its server be trusted.
void TestSend::accountCaFileVouchesForItsServer()
{
    QFETCH(QString, tls);
    QFETCH(bool, withCaFile);
    QFETCH(int, number);
    SmtpTestServer::Options options;
    options.tls = tls;
    options.auth = QStringLiteral("sales:") + kSecret;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    // The fixture is not given the server here. In the login test above, where it is, STARTTLS
    // succeeds with no CA file in the account, and that would hide what this test is looking for.
    MailFixture f;
    gMailTransport().plainLoginToLoopback = false;
    const QString scheme = tls == QLatin1String("implicit") ? QStringLiteral("smtps://") : QString();
    const int id = f.AddAccount(scheme + server.Address(), true, QStringLiteral("sales"), kSecret);
    if (withCaFile)
        f.db.Exec(QStringLiteral("UPDATE MailAccounts SET CAFile = %1 WHERE ID = %2")
                      .arg(QuoteForDatabase(server.CaFile()))
                      .arg(id));
    // The password is not usable after the first call alone: ReadAccountPassword has to follow
    // ReadMailAccount and come before Send.
    MailAccount account;
    QVERIFY(ReadMailAccount(id, &account));
    QVERIFY(ReadAccountPassword(&account));
    QCOMPARE(
        Send(account, {QStringLiteral("anna@example.com"), {}, {}, QStringLiteral("Hi"), QStringLiteral("Hi\r\n"), {}}),
        number);
    if (number != 0)
        QCOMPARE(LastMailFailure().step, QStringLiteral("TLS"));
    QCOMPARE(server.Messages().size(), number == 0 ? 1 : 0);
}

void TestSend::onlyLiteralLoopbackIsThisComputer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("number");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << 0;
    QTest::newRow("localhost") << "localhost" << 0;
    // Both names resemble a loopback address but are ordinary host names, which a name server
    // could point to any computer.
    QTest::newRow("a name starting 127.") << "127.mail.example.test" << int(kMailErrorTlsRequired);
    QTest::newRow("a name of four numbers and a letter") << "127.0.0.1x" << int(kMailErrorTlsRequired);
}

void TestSend::onlyLiteralLoopbackIsThisComputer()
{
    QFETCH(QString, host);
    QFETCH(int, number);
    SmtpTestServer::Options options;
    options.auth = QStringLiteral("sales:") + kSecret;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    const QString port = QString::number(server.Port());
    // Makes each host in the table lead to the test server on 127.0.0.1. All rows therefore reach
    // the same place, and the outcome depends only on how the host is written, not on the address
    // behind it.
    gMailTransport().resolve = QStringList{host + QLatin1Char(':') + port + QStringLiteral(":127.0.0.1")};
    Message m;
    m.server = host + QLatin1Char(':') + port;
    m.auth = true;
    m.user = QStringLiteral("sales");
    m.password = kSecret;
    QCOMPARE(m.Send(), number);
    // A login in plain text goes to this computer only.
    QCOMPARE(server.Commands().contains(QStringLiteral("AUTH")), number == 0);
}

void TestSend::oneSessionSharesOneConnection()
{
    SmtpTestServer server;
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    Message m;
    m.server = server.Address();
    {
        // The shared connection lasts as long as this object, so the braces mark the end of the
        // session.
        const MailSessionScope session;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m.Send(), 0);
    }
    QCOMPARE(server.Messages().size(), 3);
    QCOMPARE(server.Connections(), 1);
    // Without a session each message has a connection of its own.
    QCOMPARE(m.Send(), 0);
    // One connection for the three messages of the session and one for the message after it.
    QCOMPARE(server.Connections(), 2);
}

void TestSend::closedSessionIsReconnectedOnce()
{
    SmtpTestServer::Options options;
    // The fault fits only the second sender, so the first message passes and leaves a connection
    // to be reused.
    options.faults = QStringList{QStringLiteral("mail:421:second@velmora.test")};
    // The fault must strike once only; otherwise the repeated message would meet the same 421 on
    // the new connection.
    options.faultOnce = true;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    Message m;
    m.server = server.Address();
    const MailSessionScope session;
    QCOMPARE(m.Send(), 0);
    // The kept connection answers 421 before any data went out: the message goes on a new one.
    m.from = QStringLiteral("second@velmora.test");
    QCOMPARE(m.Send(), 0);
    QCOMPARE(server.Messages().size(), 2);
    // One connection for the first message and one for the repeat. The refusal came at the sender
    // step, before any of the message was handed over, so repeating it cannot deliver it twice.
    QCOMPARE(server.Connections(), 2);
    QVERIFY(f.panel.texts.contains(QStringLiteral("Email status: Reconnecting")));
}

void TestSend::stallFailsOnceAndClosesAtOnce_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("step");
    // The other two rows fail on the first message of the session; this one needs an earlier
    // message that succeeds.
    QTest::newRow("MAIL of a later message") << "mail:stall:second@velmora.test"
                                             << "sender";
    QTest::newRow("RCPT") << "rcpt:stall:bob@example.com"
                          << "recipient";
    QTest::newRow("final reply") << "data:stall"
                                 << "data";
}

void TestSend::stallFailsOnceAndClosesAtOnce()
{
    QFETCH(QString, fault);
    QFETCH(QString, step);
    SmtpTestServer::Options options;
    options.faults = QStringList{fault};
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    Message m;
    m.server = server.Address();
    const MailSessionScope session;
    // The first message uses the default sender, which the fault does not name. The stall then
    // meets a kept connection, the very situation in which a 421 would lead to a second attempt; a
    // silent server must not.
    if (step == QLatin1String("sender"))
        QCOMPARE(m.Send(), 0);
    m.from = QStringLiteral("second@velmora.test");
    m.to = QStringLiteral("bob@example.com");
    QCOMPARE(m.Send(), qint32(kMailErrorTransport + 28));
    QCOMPARE(LastMailFailure().text,
             QStringLiteral("The mail server stopped answering (nothing for 1 seconds during the %1 step)").arg(step));
    // Not tried again on a new connection, and the silent one is closed before Send returns: no QUIT waits.
    QCOMPARE(server.Connections(), 1);
    QCOMPARE(server.Disconnections(), 1);
}

void TestSend::handshakeStallSaysTheConnectTimeOut()
{
    SmtpTestServer::Options options;
    // The server accepts the connection and then never answers the greeting, so the time runs out
    // before there is any mail step to name.
    options.faults = QStringList{QStringLiteral("ehlo:stall")};
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    // The greeting and the login count against the connect time-out when it runs out before the silence limit.
    gMailTransport().connectTimeoutSeconds = 1;
    // 1 second for connecting is less than 3 of silence, so the connect limit ends the wait. The
    // number is the same as for silence, and only the text tells which limit it was.
    gMailTransport().responseTimeoutSeconds = 3;
    Message m;
    m.server = server.Address();
    QCOMPARE(m.Send(), qint32(kMailErrorTransport + 28));
    QCOMPARE(LastMailFailure().text,
             QStringLiteral("The mail server stopped answering (the connect step was not done within 1 seconds of "
                            "connecting)"));
}

void TestSend::slowReadingServerIsNotSilent()
{
    // The last bytes enter the socket buffers seconds before the server has read them all and can answer.
    SmtpTestServer::Options options;
    // Taken as bytes a second, this makes the server slow on purpose: 768 KiB grow to about 1024
    // KiB in Base64, which takes more than 5 seconds to read. A silence limit of a second counted
    // from the last byte written would give up too early.
    options.readRate = 192 * 1024;
    options.quiet = true;
    SmtpTestServer server(options);
    REQUIRE_SERVER(server);
    MailFixture f(&server);
    // Left uninitialized because the loop below writes every byte.
    QByteArray bytes(768 * 1024, Qt::Uninitialized);
    // The index has to be a wide type: the largest product, 786431 * 7919, is over 6 thousand
    // million and does not fit into 32 bits. The remainder keeps the values between 0 and 250.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7919 % 251);
    Message m;
    m.server = server.Address();
    m.attachment = f.WriteFile(QStringLiteral("large.bin"), bytes);
    QVERIFY2(m.Send() == 0, qPrintable(LastMailFailure().text));
    QCOMPARE(server.Messages().size(), 1);
}

void TestSend::headerEncodingFoldsLongAndForeignTexts()
{
    // Encoded words never split a character and stay within a line's length.
    const QString subject = QString(QStringLiteral("ü😀")).repeated(60);
    // Each pair of characters takes 2 + 4 bytes in UTF-8, so the 60 pairs make 360 bytes, far more
    // than one encoded word can hold.
    const QByteArray encoded = EncodeHeaderText(subject);
    for (const QByteArray& line : encoded.split('\n'))
        QVERIFY(line.size() <= 76);
    QString decoded;
    for (const QByteArray& word : encoded.split('\n')) {
        const QByteArray w = word.trimmed();
        QVERIFY(w.startsWith("=?UTF-8?B?") && w.endsWith("?="));
        // 10 is the length of the opening =?UTF-8?B? and 12 adds the closing ?=, so what remains
        // is the Base64 text alone.
        const QByteArray utf8 = QByteArray::fromBase64(w.mid(10, w.size() - 12));
        // A new decoder for each word carries nothing over from the last one. A character cut in
        // two between words would therefore be lost or raise an error, even though the bytes
        // joined together would be right.
        QStringDecoder decoder(QStringDecoder::Utf8);
        decoded += decoder(utf8);
        QVERIFY(!decoder.hasError());
    }
    QCOMPARE(decoded, subject);
    // Plain ASCII passes through unencoded.
    QCOMPARE(EncodeHeaderText(QStringLiteral("Plain subject")), QByteArray("Plain subject"));
    // Without a name only the address in angle brackets is left, with no empty quotes before it.
    QCOMPARE(FormatMailbox(QString(), QStringLiteral("a@b.test")), QByteArray("<a@b.test>"));
    // English names and the zone, whatever the user's language.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(FormatMailDate(QDateTime(QDate(2026, 12, 20), QTime(9, 5, 7), QTimeZone(3600))),
             QByteArray("Sun, 20 Dec 2026 09:05:07 +0100"));
    // The offset is -16200 seconds, which must become -0430: the sign belongs to hours and minutes
    // together, and the half hour must not be rounded away. The day has two digits, 02.
    QCOMPARE(FormatMailDate(QDateTime(QDate(2026, 7, 2), QTime(23, 0), QTimeZone(-(4 * 3600 + 1800)))),
             QByteArray("Thu, 02 Jul 2026 23:00:00 -0430"));
    // The default locale applies to the whole process, so German must not stay in force for the
    // tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestSend::dateTakesTheOffsetOfItsInstant()
{
    // Central European rules as a POSIX text, so that no zone file is needed; Qt's own local time agrees.
    const QByteArray savedTz = qgetenv("TZ");
    // qgetenv returns an empty value both for an unset and for an empty variable, so this is asked
    // separately; the end of the test needs it to choose between setting TZ and removing it.
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    // In POSIX notation the sign is reversed: CET-1 is one hour ahead of UTC. Summer time runs
    // from the last Sunday in March, at 2 o'clock by default, to the last Sunday in October at 3.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // The C library takes over a changed TZ only when told to.
    tzset();
    const struct
    {
        QDateTime utc;
        QByteArray date;
    } cases[] = {
        {QDateTime(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc()), "Thu, 15 Jan 2026 13:00:00 +0100"},
        {QDateTime(QDate(2026, 7, 15), QTime(12, 0), QTimeZone::utc()), "Wed, 15 Jul 2026 14:00:00 +0200"},
        // The second before and the second of the change to summer time.
        {QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59), QTimeZone::utc()), "Sun, 29 Mar 2026 01:59:59 +0100"},
        {QDateTime(QDate(2026, 3, 29), QTime(1, 0), QTimeZone::utc()), "Sun, 29 Mar 2026 03:00:00 +0200"},
    };
    // Each instant is formatted twice, through LocalTimeAt and through Qt's own conversion, and
    // both must give the same text. The offset has to be the one valid at that instant, not the
    // one valid today: one second in March moves the clock from 01:59:59 to 03:00:00.
    for (const auto& [utc, date] : cases) {
        QCOMPARE(FormatMailDate(LocalTimeAt(utc.toMSecsSinceEpoch())), date);
        QCOMPARE(FormatMailDate(QDateTime::fromMSecsSinceEpoch(utc.toMSecsSinceEpoch())), date);
    }
    // A run reads the zone again when it starts.
    qputenv("TZ", "UTC0");
    {
        // tzset is not called here after TZ was changed, so starting the session has to do it.
        // Otherwise the July case would still read 14:00 +0200 instead of 12:00 +0000.
        const MailSessionScope session;
        QCOMPARE(FormatMailDate(LocalTimeAt(cases[1].utc.toMSecsSinceEpoch())),
                 QByteArray("Wed, 15 Jul 2026 12:00:00 +0000"));
    }
    if (hadTz)
        qputenv("TZ", savedTz);
    else
        qunsetenv("TZ");
    // Needed once more so that later tests work with the restored zone and not with the one set
    // here.
    tzset();
}

void TestSend::bodyIsQuotedPrintable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");
    // Two short of the 76 characters a line may have, so the rows below can reach or cross the
    // limit by adding very little.
    const QString a74(74, QLatin1Char('a'));
    // All three kinds of line end become CR LF, but a last line without a break gets none, unlike
    // in ReadTextFile.
    QTest::newRow("CR LF, CR and LF end lines") << "a\r\nb\rc\nd" << QByteArray("a\r\nb\r\nc\r\nd");
    // Only the blank or tab directly before a line end is escaped, the end of the text included;
    // the blank inside "trailing space" stays as it is.
    QTest::newRow("blank at a line's end")
        << "trailing space \r\ntab\t\nend " << QByteArray("trailing space=20\r\ntab=09\r\nend=20");
    // The equals sign starts an escape and so must be escaped itself. The ü becomes two escapes,
    // one for each of its UTF-8 bytes.
    QTest::newRow("equals sign and UTF-8") << "x=y ü\n" << QByteArray("x=3Dy =C3=BC\r\n");
    QTest::newRow("76 characters fit") << a74 + "aa" << QByteArray(76, 'a');
    // 75 letters leave room for one more character, but the ü needs six. The soft break takes the
    // 76th place, and both escapes move to the next line.
    QTest::newRow("an escape is not split") << a74 + "aü" << a74.toLatin1() + "a=\r\n=C3=BC";
    // The blank is the 75th character with a letter after it, so it does not end the line and
    // needs no escape.
    QTest::newRow("blank inside a full line") << a74 + " b" << a74.toLatin1() + " b";
    // 160 letters are split into 75, 75 and 10, as the = of a soft break takes the last place in a
    // full line. The empty line that follows must be kept.
    QTest::newRow("long line, empty lines after")
        << QString(160, QLatin1Char('b')) + "\r\n\r\n"
        << QByteArray(75, 'b') + "=\r\n" + QByteArray(75, 'b') + "=\r\n" + QByteArray(10, 'b') + "\r\n\r\n";
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestSend::bodyIsQuotedPrintable()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(EncodeQuotedPrintable(text), encoded);
}

VELMORA_TEST(TestSend)
#include "tst_send.moc"
