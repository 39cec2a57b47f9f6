#pragma once

#include <QString>
#include <optional>

// Mail account passwords at rest, sealed with libsodium's secretbox under a key of this installation kept in
// a file outside the database that only its owner may read. Members of a team each have a key of their own,
// so a stored value holds one sealed copy per key: kSealedCopiesPrefix, then copies separated by commas, each
// the key's fingerprint, a colon and the base64 of a random nonce and the box. An earlier version stored one
// copy, kProtectedPasswordPrefix and its base64, under a key it did not name. Any other stored value is a
// password an earlier database holds as readable text; it is still used as it is.
inline constexpr char kProtectedPasswordPrefix[] = "sbx1:";
inline constexpr char kSealedCopiesPrefix[] = "sbx2:";

bool IsProtectedPassword(const QString& stored);
// The form to store for a typed password (an empty password stays empty): this key's copy in place of the
// one `previous` holds, the other keys' copies kept. Creates the key file on first need. Null with `error`
// set when the key cannot be read or made.
std::optional<QString> ProtectPassword(const QString& plain, QString* error = nullptr, const QString& previous = {});
// The readable password for sending. Null with `error` set when a protected value cannot be decrypted here
// (the key file is missing or damaged, or the password was typed on other computers only).
std::optional<QString> ReadablePassword(const QString& stored, QString* error = nullptr);

// A key file that is there but holds no key: a new key can replace it (the passwords sealed under it are lost
// and are typed again).
bool PasswordKeyIsDamaged();
// Replaces a damaged key file with a new key; false with `error` set when it cannot be made.
bool ReplaceDamagedPasswordKey(QString* error);

// The key file: by default velmora/mail-password.key in the user's configuration folder. Tests point it
// at a temporary folder; an empty path returns to the default.
QString PasswordKeyFilePath();
void SetPasswordKeyFilePath(const QString& path);
