/*
 * Turns mail account passwords into an encrypted form for storage and back. Protecting creates a
 * random key file on first need, while reading only ever uses an existing one, so a lost key file
 * ends in an error asking for the password again. Both directions go through the key file path,
 * which one process-wide override can redirect. Failures travel as a false or null result with a
 * message in the optional error text.
 */
#include "data/StoredPassword.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

namespace {

QString& KeyFileOverride()
{
    static QString path;
    return path;
}

// The key bytes, wiped when they go out of scope.
struct Key
{
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// Returns false in every case, so that a failing bool function can set its message and leave in
// one statement.
bool SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool ReadKey(Key& key, QString* error)
{
    QFile file(PasswordKeyFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return SetError(error,
                        QStringLiteral("The key file %1 that protects the mail account passwords cannot be read (%2).")
                            .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    // Asks for one byte more than a key holds, so that a file that is too long fails the size
    // check just as a short one does.
    const QByteArray bytes = file.read(sizeof key.bytes + 1);
    if (bytes.size() != int(sizeof key.bytes))
        return SetError(error,
                        QStringLiteral("The key file %1 that protects the mail account passwords is damaged.")
                            .arg(QDir::toNativeSeparators(file.fileName())));
    memcpy(key.bytes, bytes.constData(), sizeof key.bytes);
    return true;
}

// Creates the key file readable by its owner only. O_EXCL keeps a second program that races us from
// replacing a key that already protects a password: the loser reads the winner's key.
bool ReadOrCreateKey(Key& key, QString* error)
{
    const QString path = PasswordKeyFilePath();
    // An existing file is never replaced, even when it turns out damaged: a new key could not open
    // the passwords already stored.
    if (QFileInfo::exists(path))
        return ReadKey(key, error);
    // The result is not checked, because without the folder the open below fails and reports the
    // reason.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return ReadKey(key, error);
        return SetError(error,
                        QStringLiteral("The key file %1 that protects the mail account passwords cannot be made (%2).")
                            .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(errno))));
    }
    randombytes_buf(key.bytes, sizeof key.bytes);
    // The key must be on disk before a password sealed under it is handed out for storing.
    const bool written = ::write(fd, key.bytes, sizeof key.bytes) == ssize_t(sizeof key.bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        // A partly written file left here would be taken for the key by the next call and reported
        // as damaged.
        QFile::remove(path);
        return SetError(error,
                        QStringLiteral("The key file %1 that protects the mail account passwords cannot be written.")
                            .arg(QDir::toNativeSeparators(path)));
    }
    return true;
}

bool SodiumReady(QString* error)
{
    // Runs once per process. sodium_init gives 1 when the library is already started, so only a
    // negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready || SetError(error, QStringLiteral("The encryption library cannot be started."));
}

} // namespace

bool IsProtectedPassword(const QString& stored)
{
    return stored.startsWith(QLatin1String(kProtectedPasswordPrefix));
}

std::optional<QString> ProtectPassword(const QString& plain, QString* error)
{
    if (plain.isEmpty())
        return QString();
    Key key;
    // The library is started first, since creating a key draws random bytes from it.
    if (!SodiumReady(error) || !ReadOrCreateKey(key, error))
        return std::nullopt;
    const QByteArray message = plain.toUtf8();
    // Layout: 24 bytes nonce, 16 bytes authentication tag, then the encrypted text. A password of
    // 8 UTF-8 bytes gives 48 bytes, so 64 base64 characters after the prefix.
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A nonce must not repeat under one key; a fresh one also makes the same password look
    // different each time it is stored.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          size_t(message.size()),
                          nonce,
                          key.bytes);
    return QLatin1String(kProtectedPasswordPrefix) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> ReadablePassword(const QString& stored, QString* error)
{
    if (!IsProtectedPassword(stored))
        return stored;
    const QString undecryptable = QStringLiteral(
        "The password of this mail account cannot be read on this computer: it was protected under another "
        "key. Please type the password again in the mail accounts editor.");
    // The array size counts the closing zero, hence the minus 1. Invalid base64 gives an empty
    // array, which the length check below turns away.
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(int(sizeof kProtectedPasswordPrefix) - 1).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Also keeps the message size below from going negative; exactly 40 bytes would pass as an
    // empty message.
    if (sealed.size() < overhead) {
        SetError(error, undecryptable);
        return std::nullopt;
    }
    Key key;
    QString keyError;
    if (!SodiumReady(error))
        return std::nullopt;
    if (!ReadKey(key, &keyError)) {
        SetError(error, keyError + QStringLiteral(" Please type the password again in the mail accounts editor."));
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray message(sealed.size() - overhead, Qt::Uninitialized);
    // The tag is checked before anything is decrypted, so a different key or an altered value
    // fails here instead of giving garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(sealed.size()) - crypto_secretbox_NONCEBYTES,
                                   nonce,
                                   key.bytes)
        != 0) {
        SetError(error, undecryptable);
        return std::nullopt;
    }
    QString plain = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return plain;
}

QString PasswordKeyFilePath()
{
    if (!KeyFileOverride().isEmpty())
        return KeyFileOverride();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("velmora/mail-password.key"));
}

void SetPasswordKeyFilePath(const QString& path)
{
    KeyFileOverride() = path;
}
