// Generic credentials in the Windows Credential Manager (CredWriteW, CredReadW,
// CredDeleteW, CredFree). Failures carry GetLastError's code.

#ifdef _WIN32

#include "credentials/credential_store.h"

#include <windows.h>
#include <wincred.h>

#include <string>

namespace kavri::platform::credentials {
namespace {

constexpr std::uint32_t kErrorInvalidParameter = 87;

// UTF-8 to zero-terminated UTF-16. Text holding a NUL or invalid UTF-8 is refused:
// a NUL would cut the target name short and name a different credential.
std::optional<std::wstring> widen(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace

std::optional<Failure> write_generic(const GenericCredential& credential, const SecretBytes& blob) {
    auto target = widen(credential.target);
    auto user = widen(credential.user);
    auto comment = widen(credential.comment);
    if (!target || !user || !comment) return Failure{kErrorInvalidParameter, {}};
    std::wstring alias;  // empty, but a pointer to a terminating zero, not a null pointer

    CREDENTIALW record{};
    record.Flags = 0;
    record.Type = CRED_TYPE_GENERIC;
    record.TargetName = target->data();
    record.Comment = comment->data();
    record.LastWritten = FILETIME{};
    record.CredentialBlobSize = static_cast<DWORD>(blob.size());
    record.CredentialBlob = const_cast<LPBYTE>(blob.data());
    record.Persist = CRED_PERSIST_ENTERPRISE;
    record.AttributeCount = 0;
    record.Attributes = nullptr;
    record.TargetAlias = alias.data();
    record.UserName = user->data();
    if (!CredWriteW(&record, 0)) return Failure{static_cast<std::uint32_t>(GetLastError()), {}};
    return std::nullopt;
}

std::variant<SecretBytes, Failure> read_generic(std::string_view target_text) {
    auto target = widen(target_text);
    if (!target) return Failure{kErrorInvalidParameter, {}};
    PCREDENTIALW record = nullptr;
    if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &record)) {
        return Failure{static_cast<std::uint32_t>(GetLastError()), {}};
    }
    SecretBytes out(record->CredentialBlob, record->CredentialBlobSize);
    wipe(record->CredentialBlob, record->CredentialBlobSize);
    CredFree(record);
    return out;
}

std::optional<Failure> delete_generic(std::string_view target_text) {
    auto target = widen(target_text);
    if (!target) return Failure{kErrorInvalidParameter, {}};
    if (!CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0)) {
        return Failure{static_cast<std::uint32_t>(GetLastError()), {}};
    }
    return std::nullopt;
}

}  // namespace kavri::platform::credentials

#endif  // _WIN32
