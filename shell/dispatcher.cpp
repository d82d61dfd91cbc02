/*
 * Matches a page command name to one of six handlers and runs it. Each handler decodes its
 * arguments with ipc::string_arg and answers through call.reply. On any failure it rejects with
 * the error's text and returns, so each handler answers no more than once. The secret handlers
 * turn the "key" into a SecretEntry, call the credential store, and treat a missing entry as a
 * null answer rather than an error. Copies of secret values are wiped once they are no longer
 * needed.
 */
#include "dispatcher.h"

#include "credentials/secret_bytes.h"
#include "credentials/secret_store.h"
#include "export/export.h"
#include "system/os_name.h"

#include <optional>
#include <utility>

namespace kavri::shell {
namespace {

using platform::credentials::read_secret;
using platform::credentials::secret_entry;
using platform::credentials::SecretEntry;
using platform::credentials::SecretError;
using platform::credentials::store_secret;
using platform::credentials::wipe;

enum class Command { SetSecret, GetSecret, ExportPdf, ExportDocx, GetPlatform, DeleteSecret };

// Exact, case-sensitive match; only the lengths of the six names can match at all.
std::optional<Command> match_command(std::string_view name) {
    // Switching on the length first means most names fail without any string comparison. For
    // example, "get_platforms" has length 13 and is compared only with "delete_secret".
    switch (name.size()) {
        case 10:
            if (name == "set_secret") return Command::SetSecret;
            if (name == "get_secret") return Command::GetSecret;
            if (name == "export_pdf") return Command::ExportPdf;
            break;
        case 11:
            if (name == "export_docx") return Command::ExportDocx;
            break;
        case 12:
            if (name == "get_platform") return Command::GetPlatform;
            break;
        case 13:
            if (name == "delete_secret") return Command::DeleteSecret;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// The call's "key" argument, or nothing once the call is rejected.
std::optional<std::string> key_arg(const ipc::CommandCall& call) {
    ipc::ArgResult key = ipc::string_arg(call.command, "key", call);
    // The rejection happens here, so callers must only return when this is empty and must never
    // answer a second time.
    if (!key.value) call.reply.reject_text(key.error);
    return std::move(key.value);
}

// The entry for an account, or nothing once the call is rejected.
std::optional<SecretEntry> entry_for(const ipc::CommandCall& call, const std::string& account) {
    // secret_entry can fail, for example when the account name exceeds the store's length limit.
    // That text then becomes the rejection.
    auto made = secret_entry(account);
    if (auto* error = std::get_if<SecretError>(&made)) {
        call.reply.reject_text(error->text);
        return std::nullopt;
    }
    return std::get<SecretEntry>(std::move(made));
}

// Clears the secret the page sent from the call's own copy of the arguments.
void wipe_value_arg(ipc::CommandCall& call) {
    // Only an object can hold a "value" member. Any other argument shape leaves nothing to wipe.
    if (!call.args.is_object()) return;
    auto it = call.args.find("value");
    if (it != call.args.end() && it->is_string()) wipe(it->get_ref<std::string&>());
}

void set_secret(ipc::CommandCall& call) {
    auto key = key_arg(call);
    if (!key) return;
    ipc::ArgResult value = ipc::string_arg(call.command, "value", call);
    if (!value.value) return call.reply.reject_text(value.error);
    auto entry = entry_for(call, *key);
    // The store is attempted only when an entry exists. The wipes below run on both paths, which
    // is why a missing entry is not an early return.
    std::optional<SecretError> error;
    if (entry) error = store_secret(*entry, *value.value);
    wipe(*value.value);
    wipe_value_arg(call);
    if (!entry) return;  // already rejected
    if (error) return call.reply.reject_text(error->text);
    call.reply.resolve(nullptr);
}

void get_secret(const ipc::CommandCall& call) {
    auto key = key_arg(call);
    if (!key) return;
    auto entry = entry_for(call, *key);
    if (!entry) return;
    auto result = read_secret(*entry);
    if (auto* error = std::get_if<SecretError>(&result)) {
        // A key that was never stored resolves to null, so the page cannot tell "absent" from
        // "deleted".
        if (error->kind == SecretError::Kind::NoEntry) return call.reply.resolve(nullptr);
        return call.reply.reject_text(error->text);
    }
    nlohmann::json answer(std::get<std::string>(std::move(result)));
    call.reply.resolve(answer);
    // The secret's JSON copy is wiped after the reply has been handed it.
    wipe(answer.get_ref<std::string&>());
}

void delete_secret(const ipc::CommandCall& call) {
    auto key = key_arg(call);
    if (!key) return;
    auto entry = entry_for(call, *key);
    if (!entry) return;
    auto error = platform::credentials::delete_secret(*entry);
    // NoEntry is accepted, so deleting a missing key, or deleting twice, still resolves to null.
    if (error && error->kind != SecretError::Kind::NoEntry) return call.reply.reject_text(error->text);
    call.reply.resolve(nullptr);
}

void export_docx(const ipc::CommandCall& call) {
    // markdown is decoded before path, so a call missing both reports markdown.
    ipc::ArgResult markdown = ipc::string_arg(call.command, "markdown", call);
    if (!markdown.value) return call.reply.reject_text(markdown.error);
    ipc::ArgResult path = ipc::string_arg(call.command, "path", call);
    if (!path.value) return call.reply.reject_text(path.error);
    auto error = exporter::export_docx(std::move(*markdown.value), std::move(*path.value));
    if (error) return call.reply.reject_text(*error);
    call.reply.resolve(nullptr);
}

}  // namespace

// The call is taken by value because export_pdf receives it moved and answers it itself. Every
// other command borrows it.
bool invoke_handler(ipc::CommandCall call) {
    auto command = match_command(call.command);
    if (!command) return false;
    switch (*command) {
        case Command::SetSecret: set_secret(call); break;
        case Command::GetSecret: get_secret(call); break;
        case Command::DeleteSecret: delete_secret(call); break;
        // get_platform reads no arguments at all, which is why any args or bytes are accepted.
        case Command::GetPlatform: call.reply.resolve(std::string(platform::kOsName)); break;
        case Command::ExportPdf: exporter::export_pdf(std::move(call)); break;
        case Command::ExportDocx: export_docx(call); break;
    }
    return true;
}

}  // namespace kavri::shell
