// The encodings of keys and signatures: base64, PEM, the strict DER readers
// and the conversion between DER and r || s signatures.
#include <gtest/gtest.h>

#include <cstring>

#include "support/key_encoding.h"

namespace {

// Keys as "openssl pkey -pubout" writes them.
const char P256_PUB[] = "-----BEGIN PUBLIC KEY-----\n"
                        "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEY5wK+CIhsFNxYo/u7TfO2AjUCJ0T\n"
                        "MsE5QqEicEbGNH2XSmmAwzJuIYg+LCqi0fXo402i26AIyy4T3Vaxr1V6Aw==\n"
                        "-----END PUBLIC KEY-----\n";
const char P384_PUB[] = "-----BEGIN PUBLIC KEY-----\n"
                        "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAE98KmqiBk7eV+MltB2NfzJyt4VlmSgGe9\n"
                        "5yp/wKKM1Ftr658KUXRJ7yd3BbhcerojWspUe+eUYLtZ4bj1nLZ1ZTZuCKjMr0Hs\n"
                        "Zowav8K5KZi4u4YCrRMxTREOUTlZaRYv\n"
                        "-----END PUBLIC KEY-----\n";
const char SECP256K1_PUB[] = "-----BEGIN PUBLIC KEY-----\n"
                             "MFYwEAYHKoZIzj0CAQYFK4EEAAoDQgAEWd4HJg9y7ZMoyG65Hl9+fSRIzynxTG9n\n"
                             "DYQt1QQHSabxbFLPM5lrP9LZYKGy6ec8ji0N46yoVZ7ws7JenFzqOA==\n"
                             "-----END PUBLIC KEY-----\n";
const char ED25519_PUB[] = "-----BEGIN PUBLIC KEY-----\n"
                           "MCowBQYDK2VwAyEA2/bY4PP9ZGg5U+1bFzobOWOotpwwb2xkn1m6StVhGDI=\n"
                           "-----END PUBLIC KEY-----\n";
const char RSA_PUB[] = "-----BEGIN PUBLIC KEY-----\n"
                       "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAL8QnAFttxQvGnyJmFKszp9m+qx7U4tL\n"
                       "cSlRxTJsGjwWN27MA9qyUHBOveSmLkwCr5S8yIbIw9r2RoknX0qyb1UCAwEAAQ==\n"
                       "-----END PUBLIC KEY-----\n";
const char COMPRESSED_PUB[] = "-----BEGIN PUBLIC KEY-----\n"
                              "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgADY5wK+CIhsFNxYo/u7TfO2AjUCJ0T\n"
                              "MsE5QqEicEbGNH0=\n"
                              "-----END PUBLIC KEY-----\n";

Bytes der_of(const std::string& pem) {
    Bytes der;
    std::string label;
    EXPECT_TRUE(pem_decode(pem, {"PUBLIC KEY"}, &label, &der, nullptr));
    return der;
}

// Byte by byte: GCC 12 sees out-of-bounds copies in vector::insert of
// small vectors where there are none.
void append(Bytes& out, const uint8_t* from, const uint8_t* to) {
    for (; from != to; ++from) {
        out.push_back(*from);
    }
}

std::string pem_of(const Bytes& der) {
    return pem_encode("PUBLIC KEY", der);
}

TEST(Base64, EncodesAndDecodesEveryLengthOfPadding) {
    const std::string bytes = "\x00\xFF\x10 any bytes at all\x80";
    for (size_t size = 0; size <= bytes.size(); ++size) {
        Bytes in(bytes.begin(), bytes.begin() + size);
        std::string text = base64_encode(in.data(), in.size());
        EXPECT_EQ(text.size() % 4, 0u);
        // Line breaks and spaces anywhere are skipped, as in PEM.
        std::string spaced;
        for (char c : text) {
            spaced += c;
            spaced += (spaced.size() % 5 == 0) ? "\r\n" : "";
        }
        Bytes out;
        ASSERT_TRUE(base64_decode(spaced, &out)) << spaced;
        EXPECT_EQ(out, in);
    }
}

TEST(Base64, RefusesWhatIsNoBase64) {
    const char* bad[] = {"A", "AB=C", "A===", "AB==CD==", "AB*D", "ABC=D", "=ABC"};
    for (const char* text : bad) {
        Bytes out;
        EXPECT_FALSE(base64_decode(text, &out)) << text;
    }
}

TEST(PublicKey, ReadsOpenSslsFormAndWritesItBack) {
    P256PublicKey key;
    std::string why;
    // Text before the block is skipped, as OpenSSL skips it.
    ASSERT_TRUE(p256_public_key_from_pem(std::string("a comment\n") + P256_PUB, &key, &why)) << why;
    EXPECT_EQ(key.point[0], 0x04);
    EXPECT_EQ(p256_public_key_to_pem(key), P256_PUB);
}

TEST(PrivateKey, RoundTripsThroughPkcs8AndReadsSec1) {
    P256PrivateKey key;
    for (size_t i = 0; i < P256_SCALAR_SIZE; ++i) {
        key.scalar[i] = uint8_t(i == 0 ? 0 : 0x80 + i); // a leading zero byte kept
    }
    std::memcpy(key.public_key.point, der_of(P256_PUB).data() + 26, P256_POINT_SIZE);
    P256PrivateKey back;
    std::string why;
    ASSERT_TRUE(p256_private_key_from_pem(p256_private_key_to_pem(key), &back, &why)) << why;
    EXPECT_EQ(0, std::memcmp(back.scalar, key.scalar, P256_SCALAR_SIZE));
    EXPECT_EQ(0, std::memcmp(back.public_key.point, key.public_key.point, P256_POINT_SIZE));

    // The ECPrivateKey inside is the SEC1 form of "openssl ecparam -genkey",
    // which names its curve in [0]: rebuilt here from the PKCS#8 bytes.
    Bytes pkcs8 = p256_private_key_to_der(key);
    Bytes inner(pkcs8.begin() + 29, pkcs8.end()); // after version, algorithm, OCTET STRING header
    ASSERT_EQ(inner[0], 0x30);
    const uint8_t curve[] = {0xA0, 0x0A, 0x06, 0x08, 0x2A, 0x86,
                             0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
    Bytes sec1;
    append(sec1, inner.data(), inner.data() + 2 + 3 + 34);
    append(sec1, curve, curve + sizeof curve);
    append(sec1, inner.data() + 2 + 3 + 34, inner.data() + inner.size());
    sec1[1] = uint8_t(sec1.size() - 2);
    ASSERT_TRUE(p256_private_key_from_pem(pem_encode("EC PRIVATE KEY", sec1), &back, &why)) << why;
    EXPECT_EQ(0, std::memcmp(back.scalar, key.scalar, P256_SCALAR_SIZE));
}

// Every key text the updater and the tool must refuse, with the words that
// say why.
TEST(PublicKey, RefusesOtherKeysAndBrokenTextsSayingWhy) {
    const Bytes good = der_of(P256_PUB);
    Bytes trailing = good;
    trailing.push_back(0);
    trailing[1] += 1; // the outer length takes the extra byte in
    Bytes cut(good.begin(), good.end() - 1);
    Bytes long_form = {good[0], 0x81}; // 0x81 0x59: not minimal
    append(long_form, good.data() + 1, good.data() + good.size());
    Bytes wrong_point = good;
    wrong_point[26] = 0x05;
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "", "not a PEM file"},
        {"binary DER", std::string(good.begin(), good.end()), "not a PEM file"},
        {"no END line", std::string(P256_PUB).substr(0, 60), "no -----END line"},
        {"broken base64", "-----BEGIN PUBLIC KEY-----\nMFk*\n-----END PUBLIC KEY-----\n",
         "not valid base64"},
        {"a certificate", "-----BEGIN CERTIFICATE-----\nMA==\n-----END CERTIFICATE-----\n",
         "\"CERTIFICATE\" but no \"PUBLIC KEY\""},
        {"a private key", "-----BEGIN PRIVATE KEY-----\nMA==\n-----END PRIVATE KEY-----\n",
         "this is a private key"},
        {"P-384", P384_PUB, "curve P-384 (secp384r1, 1.3.132.0.34)"},
        {"secp256k1", SECP256K1_PUB, "curve secp256k1 (1.3.132.0.10)"},
        {"Ed25519", ED25519_PUB, "an Ed25519 key (1.3.101.112)"},
        {"RSA", RSA_PUB, "an RSA key"},
        {"compressed point", COMPRESSED_PUB, "compressed"},
        {"bytes after the key", pem_of(trailing), "bytes follow the public key"},
        {"cut short", pem_of(cut), "cut short"},
        {"non-minimal length", pem_of(long_form), "malformed length"},
        {"not an uncompressed point", pem_of(wrong_point), "not the 65 of an uncompressed"},
    };
    for (const auto& c : cases) {
        P256PublicKey key;
        std::string why;
        EXPECT_FALSE(p256_public_key_from_pem(c.text, &key, &why)) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
}

TEST(SignatureEncoding, DerAndRawFormsConvertBothWays) {
    // Integers with the top bit set gain a zero byte; leading zeros go.
    uint8_t patterns[][2] = {{0x80, 0x01}, {0x00, 0x7F}, {0x00, 0x00}, {0x7F, 0xFF}};
    for (auto& p : patterns) {
        uint8_t raw[P256_RAW_SIGNATURE_SIZE];
        for (size_t i = 0; i < sizeof raw; ++i) {
            raw[i] = uint8_t(i * 37 + 1);
        }
        raw[0] = p[0];
        raw[1] = p[1];
        raw[32] = p[1];
        Bytes der = ecdsa_signature_to_der(raw);
        EXPECT_LE(der.size(), 72u);
        uint8_t back[P256_RAW_SIGNATURE_SIZE];
        std::string why;
        ASSERT_TRUE(ecdsa_signature_from_der(der.data(), der.size(), back, &why)) << why;
        EXPECT_EQ(0, std::memcmp(back, raw, sizeof raw));
        EXPECT_EQ(der[3] == 33, p[0] >= 0x80); // r's length: the sign byte only when needed
    }
}

TEST(SignatureEncoding, RefusesEveryMalformedDer) {
    auto integer = [](const Bytes& value) {
        Bytes out = {0x02, uint8_t(value.size())};
        append(out, value.data(), value.data() + value.size());
        return out;
    };
    auto pair = [](const Bytes& r, const Bytes& s) {
        Bytes out = {0x30, uint8_t(r.size() + s.size())};
        append(out, r.data(), r.data() + r.size());
        append(out, s.data(), s.data() + s.size());
        return out;
    };
    const Bytes one = integer({0x01});
    Bytes trailing = pair(one, one);
    trailing.push_back(0);
    const struct {
        const char* name;
        Bytes der;
        const char* reason;
    } cases[] = {
        {"empty", {}, "empty"},
        {"garbage", {0x41, 0x42, 0x43}, "not a DER ECDSA signature"},
        {"cut short", Bytes(trailing.begin(), trailing.begin() + 5), "cut short"},
        {"trailing byte", trailing, "bytes follow"},
        {"one integer", pair(one, {}), "s is missing"},
        {"three integers", pair(pair(one, one), one), "r is missing"},
        {"negative r", pair(integer({0x80}), one), "r is negative"},
        {"zero s", pair(one, integer({0x00})), "s is zero"},
        {"padded r", pair(integer({0x00, 0x01}), one), "shortest form"},
        {"33-byte s", pair(one, integer(Bytes(33, 0x11))), "longer than 32"},
        {"indefinite length",
         {0x30, 0x80, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00},
         "length"},
    };
    for (const auto& c : cases) {
        uint8_t raw[P256_RAW_SIGNATURE_SIZE];
        std::string why;
        EXPECT_FALSE(ecdsa_signature_from_der(c.der.data(), c.der.size(), raw, &why)) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
}

} // namespace
