/*
 * Maps account names to target names and stores, reads and deletes secrets as UTF-16LE blobs in
 * the credential store. Failures from the credential store are turned into SecretErrors. Every
 * operation checks the account first. Secrets are encoded from UTF-8 to UTF-16LE before writing
 * and decoded back after reading.
 */
#include "credentials/secret_store.h"

#include "credentials/secret_errors.h"
#include "credentials/utf16_codec.h"

#include "credentials/credential_store.h"

namespace kavri::platform::credentials {

namespace {

// Written with every credential so the entry shows which layer made it; never read.
constexpr std::string_view kComment = "kavri secret store v1";

// The checks every operation makes on the account before going to the store.
std::optional<SecretError> check_account(std::string_view account) {
    // The limit is in UTF-8 bytes. An empty utf16_length means the account is not valid UTF-8.
    if (account.size() > kMaxAccountBytes) return too_long_error("user", kMaxAccountBytes);
    if (!utf16_length(account)) return bad_encoding_error();
    return std::nullopt;
}

}  // namespace

std::variant<SecretEntry, SecretError> secret_entry(std::string_view account) {
    if (auto error = check_account(account)) return std::move(*error);
    std::string target;
    target.reserve(account.size() + 1 + kServiceName.size());
    // For example, account "shownKey" gives target "shownKey.com.kavri.app" when kServiceName is
    // "com.kavri.app".
    target.append(account).append(".").append(kServiceName);
    return SecretEntry{std::string(account), std::move(target)};
}

std::optional<SecretError> store_secret(const SecretEntry& entry, std::string_view secret) {
    if (auto error = check_account(entry.account)) return error;
    auto units = utf16_length(secret);
    // The limit counts UTF-16 units, but the message reports bytes, the units times two. Invalid
    // text skips this check and is refused as bad encoding on the next step.
    if (units && *units > kMaxSecretUnits) return too_long_error("password encoded as UTF-16", kMaxSecretUnits * 2);
    auto blob = utf8_to_utf16le(secret);
    if (!blob) return bad_encoding_error();
    GenericCredential record{entry.target, entry.account, std::string(kComment)};
    if (auto failure = write_generic(record, *blob)) return secret_error_from(*failure);
    return std::nullopt;
}

std::variant<std::string, SecretError> read_secret(const SecretEntry& entry) {
    if (auto error = check_account(entry.account)) return std::move(*error);
    // The entry's target is used as it is; only its account is checked.
    auto result = read_generic(entry.target);
    if (auto* failure = std::get_if<Failure>(&result)) return secret_error_from(*failure);
    const auto& blob = std::get<SecretBytes>(result);
    // An odd byte count or invalid UTF-16 units give BadEncoding instead of text.
    auto text = utf16le_to_utf8(blob.data(), blob.size());
    if (!text) return bad_encoding_error();
    return std::move(*text);
}

std::optional<SecretError> delete_secret(const SecretEntry& entry) {
    if (auto error = check_account(entry.account)) return error;
    if (auto failure = delete_generic(entry.target)) return secret_error_from(*failure);
    return std::nullopt;
}

}  // namespace kavri::platform::credentials
