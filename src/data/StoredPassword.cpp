/*
 * Seals mail account passwords with libsodium under a key kept in a file, and opens them again.
 * ProtectPassword gets the key through ReadOrCreateKey, seals the text and joins the result with
 * the copies other keys made; ReadablePassword only reads the key and tries the copies that may
 * belong to it. The key's fingerprint links the two, since it tells which copy in a stored value
 * this key can open. Failures travel as a false or null result with a message for the user in
 * `error`, which may be null. The path of the key file is the one piece of state shared between
 * calls, apart from the remembered start of libsodium.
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
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds the path set by SetPasswordKeyFilePath; empty means the default location. As a local
// static it is constructed at first use, whatever the order in which other files' statics are
// initialised.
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

// Returns false in every case, so that a failing caller can report and return in one expression.
bool SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString KeyFileName()
{
    return QDir::toNativeSeparators(PasswordKeyFilePath());
}

QString KeyFileMessage(const QString& what)
{
    // Both values go in with one call of arg, so a "%2" inside the path is not taken for a
    // placeholder.
    return QStringLiteral("The key file %1 that protects the mail account passwords %2").arg(KeyFileName(), what);
}

// The key, from a file of the user's own that nobody else can read: a link could lead to a copy others read,
// and a key others could read protects nothing.
bool ReadKey(Key& key, QString* error)
{
    const QByteArray name = QFile::encodeName(PasswordKeyFilePath());
    // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link. The
    // checks below then use the open descriptor, so they judge the very file that is read, even if
    // the path is changed meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return SetError(error,
                            KeyFileMessage(QStringLiteral("is a symbolic link, which is not used: the file it leads "
                                                          "to may be readable by others. Replace the link with "
                                                          "the file itself, readable by you only (mode 0600).")));
        return SetError(
            error, KeyFileMessage(QStringLiteral("cannot be read (%1).").arg(QString::fromLocal8Bit(strerror(errno)))));
    }
    // Zeroed, so that the message below prints mode 0000 and not a random value when fstat fails.
    struct stat status
    {
    };
    const bool own = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
    // Any bit for group or others refuses the file: 0640 leaves 040 and is refused, while 0600 and
    // 0400 leave 0 and pass.
    if (!own || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        return SetError(
            error,
            KeyFileMessage(
                QStringLiteral("may be read or changed by other users of this computer (mode %1), so it is not used. "
                               "Make it yours and readable by you only (chmod 600 %2) when you are sure nobody "
                               "copied it; otherwise delete it and type the passwords again.")
                    .arg(QString::number(status.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')),
                         KeyFileName())));
    }
    // One byte more than a key, so that a file that is too long shows: with a 32-byte key, a
    // longer file reads as 33 bytes and is refused just as a shorter one is.
    unsigned char bytes[sizeof key.bytes + 1];
    const ssize_t size = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    const bool whole = size == ssize_t(sizeof key.bytes);
    if (whole)
        memcpy(key.bytes, bytes, sizeof key.bytes);
    sodium_memzero(bytes, sizeof bytes);
    return whole || SetError(error, KeyFileMessage(QStringLiteral("is damaged.")));
}

// Writes a new key to `path`, readable by its owner only; O_EXCL keeps a file that is there.
bool WriteNewKey(Key& key, const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return SetError(
            error, KeyFileMessage(QStringLiteral("cannot be made (%1).").arg(QString::fromLocal8Bit(strerror(errno)))));
    randombytes_buf(key.bytes, sizeof key.bytes);
    // A short write counts as a failure. The fsync puts the key on the disk before a password
    // sealed under it can be stored; without it a power cut could leave a password whose key is
    // gone.
    const bool written = ::write(fd, key.bytes, sizeof key.bytes) == ssize_t(sizeof key.bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        // A partial file left here would be found by the next attempt and reported as damaged.
        QFile::remove(path);
        return SetError(error, KeyFileMessage(QStringLiteral("cannot be written.")));
    }
    return true;
}

// A second program that races us to make the key reads the winner's: a key that already protects a password
// is never replaced.
bool ReadOrCreateKey(Key& key, QString* error)
{
    const QString path = PasswordKeyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Kept apart from `error`, so that a failed creation leaves no message when the existing key
    // is then read.
    QString made;
    if (WriteNewKey(key, path, &made))
        return true;
    // O_EXCL refuses a link too, even one that leads nowhere, so a link also ends in ReadKey,
    // whose message explains it.
    if (errno == EEXIST || QFileInfo(path).isSymLink())
        return ReadKey(key, error);
    return SetError(error, made);
}

bool SodiumReady(QString* error)
{
    // sodium_init gives 1 when the library was already started, which is as good as 0. The result,
    // a failure included, is kept for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready || SetError(error, QStringLiteral("The encryption library cannot be started."));
}

// Names the key without telling anything of it.
QString Fingerprint(const Key& key)
{
    unsigned char hash[crypto_generichash_BYTES_MIN];
    // The context keys the hash and so is part of each fingerprint: changing it would make the
    // stored copies look like those of other computers.
    static const unsigned char context[] = "velmora mail password key";
    crypto_generichash(hash, sizeof hash, key.bytes, sizeof key.bytes, context, sizeof context - 1);
    // The URL form of base64 has no colon or comma, the separators of the stored value. 16 bytes
    // give 22 characters without the padding.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(hash), sizeof hash)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString Seal(const QString& plain, const Key& key)
{
    const QByteArray message = plain.toUtf8();
    // Nonce, authentication tag and ciphertext stand in one buffer: "abc" takes 24 + 16 + 3 = 43
    // bytes, or 60 characters of base64.
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A nonce must not be used twice under one key. A new random one for each call also makes the
    // same password seal to a different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          size_t(message.size()),
                          nonce,
                          key.bytes);
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> Unseal(const QString& base64, const Key& key)
{
    // Invalid base64 decodes to an empty array, which the length check below turns into null. That
    // check also keeps the size of `message` from going negative.
    const QByteArray sealed = QByteArray::fromBase64(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray message(sealed.size() - overhead, Qt::Uninitialized);
    // The box is authenticated: another key or a changed byte makes this fail instead of giving
    // wrong text. Callers rely on that to find out whether an unnamed copy is theirs.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(sealed.size()) - crypto_secretbox_NONCEBYTES,
                                   nonce,
                                   key.bytes)
        != 0)
        return std::nullopt;
    QString plain = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return plain;
}

// A sealed copy of a stored value; the earlier one-copy form names no key.
struct SealedCopy
{
    QString fingerprint;
    QString sealed;
};

QList<SealedCopy> CopiesOf(const QString& stored)
{
    // sizeof counts the terminating null, hence the 1 taken off: "sbx1:" has size 6 and the copy
    // starts at index 5.
    if (stored.startsWith(QLatin1String(kProtectedPasswordPrefix)))
        return {{QString(), stored.mid(qsizetype(sizeof kProtectedPasswordPrefix) - 1)}};
    QList<SealedCopy> copies;
    if (!stored.startsWith(QLatin1String(kSealedCopiesPrefix)))
        return copies;
    for (const QString& copy : stored.mid(qsizetype(sizeof kSealedCopiesPrefix) - 1).split(QLatin1Char(','))) {
        // "sbx2:F1:AAA,F2:BBB" gives F1 with AAA and F2 with BBB. An entry without a colon is
        // skipped; one that starts with a colon has an empty fingerprint and counts as unnamed.
        const qsizetype colon = copy.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            copies.append({copy.left(colon), copy.mid(colon + 1)});
    }
    return copies;
}

} // namespace

bool IsProtectedPassword(const QString& stored)
{
    return stored.startsWith(QLatin1String(kProtectedPasswordPrefix))
        || stored.startsWith(QLatin1String(kSealedCopiesPrefix));
}

std::optional<QString> ProtectPassword(const QString& plain, QString* error, const QString& previous)
{
    // An engaged but empty value, unlike the null of a failure. No key file is made for it, and
    // the copies in `previous` are not carried over.
    if (plain.isEmpty())
        return QString();
    Key key;
    if (!SodiumReady(error) || !ReadOrCreateKey(key, error))
        return std::nullopt;
    const QString mine = Fingerprint(key);
    QStringList copies{mine + QLatin1Char(':') + Seal(plain, key)};
    for (const SealedCopy& copy : CopiesOf(previous)) {
        // An unnamed copy this key opens is this key's too.
        if (copy.fingerprint == mine || (copy.fingerprint.isEmpty() && Unseal(copy.sealed, key)))
            continue;
        // An unnamed copy that this key cannot open is kept with an empty name: "sbx1:XYZ" becomes
        // the entry ":XYZ", which its own key can still find and open.
        copies << copy.fingerprint + QLatin1Char(':') + copy.sealed;
    }
    return QLatin1String(kSealedCopiesPrefix) + copies.join(QLatin1Char(','));
}

std::optional<QString> ReadablePassword(const QString& stored, QString* error)
{
    if (!IsProtectedPassword(stored))
        return stored;
    const QString typeAgain = QStringLiteral(" Please type the password again in the mail accounts editor.");
    const QList<SealedCopy> copies = CopiesOf(stored);
    Key key;
    QString keyError;
    if (!SodiumReady(error))
        return std::nullopt;
    // Read only, never created here: a new key could open none of the copies that exist.
    if (!ReadKey(key, &keyError)) {
        SetError(error, keyError + typeAgain);
        return std::nullopt;
    }
    const QString mine = Fingerprint(key);
    bool typedElsewhere = false;
    for (const SealedCopy& copy : copies) {
        if (copy.fingerprint == mine || copy.fingerprint.isEmpty()) {
            // A copy that does not open does not end the search, as several unnamed copies can
            // stand in one value.
            if (std::optional<QString> plain = Unseal(copy.sealed, key))
                return plain;
        } else {
            typedElsewhere = true;
        }
    }
    SetError(error,
             typedElsewhere ? QStringLiteral("The password of this mail account was typed on other computers only: "
                                             "each keeps a copy under a key of its own, and this computer has none "
                                             "yet.")
                     + typeAgain + QStringLiteral(" The other computers' copies stay as they are.")
                            : QStringLiteral("The password of this mail account cannot be read on this computer: it "
                                             "was protected under another key.")
                     + typeAgain);
    return std::nullopt;
}

// Mirrors the checks of ReadKey and is true only when the size alone is wrong. A link, another
// owner or open permissions do not count, since such a file may still hold a whole key. An empty
// file does count.
bool PasswordKeyIsDamaged()
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(PasswordKeyFilePath()).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0
        && status.st_size != crypto_secretbox_KEYBYTES;
}

bool ReplaceDamagedPasswordKey(QString* error)
{
    if (!PasswordKeyIsDamaged())
        return SetError(error, KeyFileMessage(QStringLiteral("is not damaged: it is left as it is.")));
    const QString path = PasswordKeyFilePath();
    const QString fresh = path + QStringLiteral(".new");
    // A leftover from an interrupted replacement would make the O_EXCL open in WriteNewKey fail.
    QFile::remove(fresh);
    Key key;
    if (!WriteNewKey(key, fresh, error))
        return false;
    // The new key is complete on its own before it takes the old file's place in one step, so a
    // failure up to here leaves the old file as it was.
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(fresh);
        return SetError(
            error,
            KeyFileMessage(QStringLiteral("cannot be replaced (%1).").arg(QString::fromLocal8Bit(strerror(errno)))));
    }
    return true;
}

QString PasswordKeyFilePath()
{
    if (!KeyFileOverride().isEmpty())
        return KeyFileOverride();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("velmora/mail-password.key"));
}

// Takes effect at the next call that asks for the path, as no key is cached between calls.
void SetPasswordKeyFilePath(const QString& path)
{
    KeyFileOverride() = path;
}
