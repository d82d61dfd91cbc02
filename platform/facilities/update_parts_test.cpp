// The updater's parts: minisign verification (against signatures made by Debian's minisign
// tool with a throwaway key), semantic versions and the release description.
#include "facilities/base64.h"
#include "facilities/facility_test_support.h"
#include "facilities/minisign.h"
#include "facilities/semver.h"
#include "facilities/update_release.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace kavri::platform::facilities {
namespace {

// Returns the file's bytes unchanged, newlines included.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A key pair made by the minisign tool for this test run only.
class Minisign : public ::testing::Test {
protected:
    // The two key pairs, a and b, are made once per suite, in a temporary folder that every test
    // shares. With -W the secret keys have no password, so signing needs no prompt.
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        for (const char* name : {"a", "b"}) {
            auto d = dir_->path();
            std::string cmd = "minisign -G -W -p '" + (d / (std::string(name) + ".pub")).string() + "' -s '" +
                              (d / (std::string(name) + ".key")).string() + "' >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        // A short script followed by 3000 bytes of 0x01, long enough that the truncation case can
        // drop 100 bytes and still leave a file.
        package_ = std::string("#!/bin/sh\necho updated\n") + std::string(3000, '\x01');
        write_file(dir_->path() / "package", package_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        // Each test stops with a hint when the minisign tool cannot be found on the PATH.
        ASSERT_EQ(std::system("command -v minisign >/dev/null 2>&1"), 0) << "minisign (scripts/packages.txt) is missing";
    }

    // Signs the package with key name; legacy picks the old (not prehashed) form.
    static std::string sign(const char* name, bool legacy, const std::string& trusted = "timestamp:1 file:kavri") {
        auto d = dir_->path();
        auto sig = d / "package.minisig";
        // The previous signature is removed first, so a failed minisign run cannot hand back a
        // signature made for an earlier case.
        std::filesystem::remove(sig);
        std::string cmd = std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" +
                          (d / (std::string(name) + ".key")).string() + "' -m '" + (d / "package").string() +
                          "' -t '" + trusted + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return read_file(sig);
    }
    static MinisignPublicKey key(const char* name) {
        auto k = parse_minisign_public_key(read_file(dir_->path() / (std::string(name) + ".pub")));
        // A key that fails to parse is recorded as a test failure, and an empty key is returned so
        // that the test can go on.
        EXPECT_TRUE(k.has_value());
        return k.value_or(MinisignPublicKey{});
    }

    static testing::TempDir* dir_;
    static std::string package_;
};
testing::TempDir* Minisign::dir_ = nullptr;
std::string Minisign::package_;

// Splits on newlines and drops them; join puts a newline after every line, including the last one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}
std::string join(const std::vector<std::string>& ls) {
    std::string out;
    for (const auto& l : ls) out += l + "\n";
    return out;
}

TEST_F(Minisign, GoodSignaturesOfBothFormsHold) {
    const std::string prehashed = sign("a", false);
    const std::string legacy = sign("a", true);
    // The tool wrote the two forms: "ED" for prehashed, "Ed" for legacy.
    EXPECT_EQ(base64_decode(lines(prehashed)[1])->substr(0, 2), "ED");
    EXPECT_EQ(base64_decode(lines(legacy)[1])->substr(0, 2), "Ed");
    // An empty result means the signature verified; a refusal comes back as its reason.
    EXPECT_EQ(minisign_verify(key("a"), prehashed, package_), std::nullopt);
    EXPECT_EQ(minisign_verify(key("a"), legacy, package_), std::nullopt);
    // The host configuration's form of the key: Base64 of the whole key file.
    auto b64 = parse_minisign_public_key_base64(base64_encode(read_file(dir_->path() / "a.pub")));
    ASSERT_TRUE(b64);
    EXPECT_EQ(minisign_verify(*b64, prehashed, package_), std::nullopt);
}

// One tampering case: signature and data change the genuine signature file and package before
// verification, and reason is text the refusal must contain.
struct Tamper {
    const char* name;
    bool legacy;
    std::function<std::string(const std::string& sig)> signature;
    std::function<std::string(const std::string& data)> data;
    const char* reason;
};

TEST_F(Minisign, TamperedInputsAreRefused) {
    auto flip_last = [](const std::string& s) {
        std::string t = s;
        // Flips bit 5 of the last byte; the package's final 0x01 becomes 0x21.
        t.back() = static_cast<char>(t.back() ^ 0x20);
        return t;
    };
    auto same = [](const std::string& s) { return s; };
    const std::vector<Tamper> cases = {
        {"tampered package, prehashed", false, same, flip_last, "does not match the file"},
        {"tampered package, legacy", true, same, flip_last, "does not match the file"},
        {"truncated package", false, same, [](const std::string& s) { return s.substr(0, s.size() - 100); },
         "does not match the file"},
        {"empty package", false, same, [](const std::string&) { return std::string(); }, "does not match the file"},
        {"trusted comment changed", false,
         [](const std::string& s) {
             auto ls = lines(s);
             ls[2] = "trusted comment: timestamp:1 file:evil";
             return join(ls);
         },
         same, "trusted comment"},
        {"global signature damaged", false,
         [](const std::string& s) {
             auto ls = lines(s);
             auto g = *base64_decode(ls[3]);
             // A single bit in byte 5 of the global signature is flipped, and the test expects the
             // same reason as for a changed trusted comment.
             g[5] = static_cast<char>(g[5] ^ 1);
             ls[3] = base64_encode(g);
             return join(ls);
         },
         same, "trusted comment"},
        {"key id changed", false,
         [](const std::string& s) {
             auto ls = lines(s);
             auto raw = *base64_decode(ls[1]);
             raw[3] = static_cast<char>(raw[3] ^ 1);
             ls[1] = base64_encode(raw);
             return join(ls);
         },
         same, "different key"},
        {"signature truncated", false, [](const std::string& s) { return s.substr(0, s.size() / 2); }, same,
         "not a minisign signature"},
        {"unknown algorithm", false,
         [](const std::string& s) {
             auto ls = lines(s);
             auto raw = *base64_decode(ls[1]);
             // The second algorithm byte becomes 'X', so the form is neither "ED" nor "Ed".
             raw[1] = 'X';
             ls[1] = base64_encode(raw);
             return join(ls);
         },
         same, "unsupported algorithm"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh signature, and ASSERT stops at the first tampered input that is
        // accepted.
        const std::string sig = sign("a", c.legacy);
        auto reason = minisign_verify(key("a"), c.signature(sig), c.data(package_));
        ASSERT_TRUE(reason.has_value()) << c.name;
        EXPECT_NE(reason->find(c.reason), std::string::npos) << c.name << ": " << *reason;
    }
}

// The key id is eight bytes and all of them count: an id that differs in any one byte,
// the last ones included, is another key's, in both signature forms.
TEST_F(Minisign, EveryByteOfTheKeyIdCounts) {
    for (bool legacy : {false, true}) {
        const std::string sig = sign("a", legacy);
        // The unaltered signature must verify first, so any refusal below comes from the one
        // changed byte.
        ASSERT_EQ(minisign_verify(key("a"), sig, package_), std::nullopt);
        for (int byte = 0; byte < 8; ++byte) {
            SCOPED_TRACE(std::string(legacy ? "legacy" : "prehashed") + ", key id byte " + std::to_string(byte));
            // In the signature: its id no longer names the key.
            auto ls = lines(sig);
            auto raw = *base64_decode(ls[1]);
            // The key id occupies decoded bytes 2 to 9; XOR with 0x80 flips the high bit, turning
            // 0x3E into 0xBE.
            raw[2 + byte] = static_cast<char>(raw[2 + byte] ^ 0x80);
            ls[1] = base64_encode(raw);
            auto reason = minisign_verify(key("a"), join(ls), package_);
            ASSERT_TRUE(reason.has_value());
            EXPECT_NE(reason->find("different key"), std::string::npos) << *reason;
            // In the trusted key: the right key bytes under another id are refused as well.
            MinisignPublicKey other = key("a");
            other.key_id[byte] ^= 0x01;
            auto reason2 = minisign_verify(other, sig, package_);
            ASSERT_TRUE(reason2.has_value());
            EXPECT_NE(reason2->find("different key"), std::string::npos) << *reason2;
        }
    }
}

TEST_F(Minisign, AnotherKeysSignatureIsRefusedByKeyId) {
    const std::string by_b = sign("b", false);
    // b's key id differs from a's, so the refusal names the other key before any signature check.
    auto reason = minisign_verify(key("a"), by_b, package_);
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->find("different key"), std::string::npos);
    // Even with b's key id grafted on a's key, b's signature does not verify under a's key.
    MinisignPublicKey forged = key("a");
    // With b's id grafted on, the id check passes, so the refusal has to come from the signature
    // itself: "does not match".
    forged.key_id = key("b").key_id;
    auto reason2 = minisign_verify(forged, by_b, package_);
    ASSERT_TRUE(reason2);
    EXPECT_NE(reason2->find("does not match"), std::string::npos);
}

TEST(MinisignKey, MalformedKeysAreRefused) {
    // Covers an empty text, a comment only, a line that is not Base64, a key that is too short,
    // and a valid key followed by an extra line. The same key alone is accepted below, so the last
    // case fails only because of its trailing line.
    for (const char* text : {"", "untrusted comment: x\n", "untrusted comment: x\nnot base64!\n",
                             "untrusted comment: x\nRWQ=\n",
                             "untrusted comment: x\nRWSPt70bli9GPs046KoBCpcAoPnPt0WQzxom+DouIqDQRwvAVxU4PZnH\nextra\n"}) {
        EXPECT_FALSE(parse_minisign_public_key(text)) << text;
    }
    EXPECT_TRUE(parse_minisign_public_key(
        "untrusted comment: minisign public key 3E462F961BBDB78F\nRWSPt70bli9GPs046KoBCpcAoPnPt0WQzxom+DouIqDQRwvAVxU4PZnH\n"));
    EXPECT_FALSE(parse_minisign_public_key_base64("not base64"));
}

TEST(SemVer, ParsesOnlyValidVersions) {
    for (const char* good : {"1.0.7", "0.0.0", "10.20.30", "1.0.0-alpha.1", "1.0.0+build.5", "1.0.0-rc.1+x-y"})
        EXPECT_TRUE(parse_semver(good)) << good;
    // Refuses missing or extra parts, a v prefix, leading zeros, empty pre-release or build parts,
    // empty identifiers, a leading space, and a major version of twenty digits, more than a 64-bit
    // integer can hold.
    for (const char* bad : {"", "1", "1.0", "1.0.7.1", "v1.0.7", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1..0",
                            "1.0.0-a..b", "a.b.c", " 1.0.7", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(SemVer, OrdersByPrecedence) {
    // Each version ranks strictly below the next one.
    const std::vector<const char*> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                                "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.7",
                                                "1.0.10", "1.1.0", "2.0.0"};
    // All 144 ordered pairs are compared, so both the sign and equality are checked: beta.2 ranks
    // below beta.11 numerically, and alpha.1 below alpha.beta because a numeric identifier ranks
    // below text.
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            int c = compare_semver(*parse_semver(ascending[i]), *parse_semver(ascending[j]));
            EXPECT_EQ(c < 0, i < j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(c == 0, i == j) << ascending[i] << " vs " << ascending[j];
        }
    }
    // Build metadata after "+" plays no part in precedence.
    EXPECT_EQ(compare_semver(*parse_semver("1.0.7+a"), *parse_semver("1.0.7+b")), 0);
}

TEST(Release, ReadsTheDescription) {
    // The signature field carries the signature file in Base64; release_package returns it
    // decoded.
    const std::string sig = base64_encode("untrusted comment: x\nabc\n");
    const std::string body = R"({"version": "1.0.10", "notes": "Faster", "pub_date": "2026-12-01T00:00:00Z",
        "platforms": {"linux-x86_64": {"url": "https://updates.example/k", "signature": ")" + sig + R"("},
                      "windows-x86_64": {"url": "https://updates.example/k.exe", "signature": ")" + sig + R"("}}})";
    auto parsed = parse_release(body);
    ASSERT_TRUE(std::holds_alternative<Release>(parsed)) << std::get<std::string>(parsed);
    const auto& r = std::get<Release>(parsed);
    EXPECT_EQ(r.version, "1.0.10");
    EXPECT_EQ(r.notes, "Faster");
    EXPECT_EQ(r.pub_date, "2026-12-01T00:00:00Z");
    EXPECT_EQ(r.raw.at("platforms").size(), 2u);
    auto pkg = release_package(r, "windows-x86_64");
    ASSERT_TRUE(std::holds_alternative<UpdatePackage>(pkg));
    EXPECT_EQ(std::get<UpdatePackage>(pkg).url, "https://updates.example/k.exe");
    EXPECT_EQ(std::get<UpdatePackage>(pkg).signature_file, "untrusted comment: x\nabc\n");
    // A platform missing from the description gives an error text instead of a package.
    EXPECT_TRUE(std::holds_alternative<std::string>(release_package(r, "linux-aarch64")));
}

TEST(Release, RefusesInvalidDescriptions) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "not a JSON object"},
        {"[1]", "not a JSON object"},
        {R"({"platforms": {}})", "no version"},
        {R"({"version": 10, "platforms": {}})", "no version"},
        {R"({"version": "v1.0.10", "platforms": {}})", "not a semantic version"},
        {R"({"version": "1.0.10", "notes": 5, "platforms": {}})", "notes"},
        {R"({"version": "1.0.10", "pub_date": [], "platforms": {}})", "date"},
        {R"({"version": "1.0.10"})", "no platforms"},
    };
    for (const auto& [body, expected] : cases) {
        auto parsed = parse_release(body);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << body;
        EXPECT_NE(std::get<std::string>(parsed).find(expected), std::string::npos) << body;
    }
    // These descriptions parse, and the fault shows only when release_package reads the
    // linux-x86_64 entry, so platform entries are checked only when they are asked for.
    const std::vector<std::pair<std::string, std::string>> packages = {
        {R"({"linux-x86_64": "https://x"})", "no package"},
        {R"({"linux-x86_64": {"url": "https://x"}})", "url and a signature"},
        {R"({"linux-x86_64": {"signature": "YQ=="}})", "url and a signature"},
        {R"({"linux-x86_64": {"url": "https://x", "signature": "%%%"}})", "not Base64"},
    };
    for (const auto& [platforms, expected] : packages) {
        auto parsed = parse_release(R"({"version": "1.0.10", "platforms": )" + platforms + "}");
        ASSERT_TRUE(std::holds_alternative<Release>(parsed)) << platforms;
        auto pkg = release_package(std::get<Release>(parsed), "linux-x86_64");
        ASSERT_TRUE(std::holds_alternative<std::string>(pkg)) << platforms;
        EXPECT_NE(std::get<std::string>(pkg).find(expected), std::string::npos) << platforms;
    }
}

TEST(Release, OnlyHttpsAddressesCount) {
    // The scheme is matched without regard to case; a host is required, a space is refused, and
    // ports and queries are allowed.
    for (const char* good : {"https://kavri.app/u", "HTTPS://kavri.app", "https://127.0.0.1:8443/x?y=1"})
        EXPECT_TRUE(is_https_url(good)) << good;
    for (const char* bad : {"http://kavri.app/u", "https://", "https:///path", "ftp://x", "file:///etc/passwd",
                            "https://kavri.app/a b", "//kavri.app", "kavri.app"})
        EXPECT_FALSE(is_https_url(bad)) << bad;
}

}  // namespace
}  // namespace kavri::platform::facilities
