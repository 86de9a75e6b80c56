// Signs fake releases with the test-only key pair in tests/fixtures/update-signing, in the
// minisign forms the updater reads.
#pragma once

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillmark::desktop::testing {

inline std::string read_fixture(const std::string& rel) {
  std::ifstream in(std::string(QUILLMARK_TEST_FIXTURES) + "/" + rel, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + rel);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

inline std::string unb64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad base64");
  out.resize(len);
  return out;
}

// A minisign key: 8-byte id and libsodium's 64-byte secret key (its last 32 bytes are
// the public key).
struct SigningKey {
  std::string key_id;
  std::string secret;

  // The fixture key pair (its public half is what test builds are configured with).
  static SigningKey fixture() {
    std::string json = read_fixture("fixtures/update-signing/secret-key.json");
    auto field = [&](const std::string& name) {
      auto at = json.find("\"" + name + "\"");
      auto open = json.find('"', json.find(':', at) + 1);
      return json.substr(open + 1, json.find('"', open + 1) - open - 1);
    };
    SigningKey k;
    std::string hex = field("keyId");
    k.key_id.resize(8);
    sodium_hex2bin(reinterpret_cast<unsigned char*>(k.key_id.data()), 8, hex.data(), hex.size(), nullptr,
                   nullptr, nullptr);
    k.secret = unb64(field("secretKey"));
    return k;
  }

  // A fresh pair that no build trusts.
  static SigningKey generate() {
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    SigningKey k;
    k.key_id.resize(8);
    k.secret.resize(crypto_sign_SECRETKEYBYTES);
    std::string pk(crypto_sign_PUBLICKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()), reinterpret_cast<unsigned char*>(k.secret.data()));
    randombytes_buf(k.key_id.data(), 8);
    return k;
  }

  // The public-key file as one line of Base64, as the updater is configured.
  std::string public_key_b64() const {
    std::string raw = "Ed" + key_id + secret.substr(32);
    return b64("untrusted comment: minisign public key\n" + b64(raw) + "\n");
  }

  std::string detached(std::string_view msg) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                         reinterpret_cast<const unsigned char*>(secret.data()));
    return sig;
  }

  // The signature file of `data` ("ED": over its BLAKE2b-512 digest; "Ed": over the data).
  std::string sign_file(std::string_view data, bool prehashed = true,
                        std::string_view trusted = "timestamp:1700000000\tfile:quillmark") const {
    std::string signed_part;
    if (prehashed) {
      std::string digest(crypto_generichash_BYTES_MAX, '\0');
      crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      signed_part = digest;
    } else {
      signed_part = std::string(data);
    }
    std::string sig = detached(signed_part);
    std::string global = detached(sig + std::string(trusted));
    return "untrusted comment: signature from minisign secret key\n" + b64((prehashed ? "ED" : "Ed") + key_id + sig) +
           "\ntrusted comment: " + std::string(trusted) + "\n" + b64(global) + "\n";
  }
};

}  // namespace quillmark::desktop::testing
