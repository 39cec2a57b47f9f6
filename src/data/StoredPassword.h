#pragma once

#include <QString>
#include <optional>

// Mail account passwords at rest. A protected value is kProtectedPasswordPrefix followed by the base64 of a
// random nonce and the libsodium secretbox of the password, under a key of this installation kept in a file
// outside the database that only its owner may read. Any other stored value is a password an earlier
// database holds as readable text; it is still used as it is.
inline constexpr char kProtectedPasswordPrefix[] = "sbx1:";

bool IsProtectedPassword(const QString& stored);
// The form to store for a typed password (an empty password stays empty); creates the key file on first
// need. Null with `error` set when the key cannot be read or made.
std::optional<QString> ProtectPassword(const QString& plain, QString* error = nullptr);
// The readable password for sending. Null with `error` set when a protected value cannot be decrypted here
// (the key file is missing, or the value was protected by another installation).
std::optional<QString> ReadablePassword(const QString& stored, QString* error = nullptr);

// The key file: by default velmora/mail-password.key in the user's configuration folder. Tests point it
// at a temporary folder; an empty path returns to the default.
QString PasswordKeyFilePath();
void SetPasswordKeyFilePath(const QString& path);
