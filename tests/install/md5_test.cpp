// The installer's MD5 against the RFC 1321 test suite and against OpenSSL's MD5 on
// random data of many sizes, fed whole and in uneven pieces.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "install/md5.h"

namespace {

std::string OpenSslMd5(const std::vector<unsigned char>& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr));
    EXPECT_EQ(16u, length);
    return Md5Hex(digest);
}

TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        const char* input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.digest, Md5OfBytes(c.input, std::string(c.input).size())) << "input \"" << c.input << "\"";
    }
}

// Sizes around every padding boundary (55/56/63/64 bytes of the last block) and a
// few large ones; each is hashed whole and in random-sized pieces.
TEST(Md5, MatchesOpenSslOnRandomData) {
    std::mt19937_64 random(20261212);
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 200; ++n) sizes.push_back(n);
    for (size_t n : {255, 256, 1000, 1023, 1024, 1025, 4095, 65536, 65537, 1000003, 4194304 + 7}) sizes.push_back(n);

    for (size_t size : sizes) {
        std::vector<unsigned char> data(size);
        for (unsigned char& b : data) b = static_cast<unsigned char>(random());
        const std::string expected = OpenSslMd5(data);
        EXPECT_EQ(expected, Md5OfBytes(data.data(), data.size())) << "whole, size " << size;

        Md5Context ctx;
        Md5Init(&ctx);
        size_t at = 0;
        while (at < size) {
            size_t piece = std::min<size_t>(size - at, random() % 150);
            Md5Update(&ctx, data.data() + at, piece);
            at += piece;
        }
        uint8_t digest[16];
        Md5Final(&ctx, digest);
        EXPECT_EQ(expected, Md5Hex(digest)) << "in pieces, size " << size;
    }
}

}  // namespace
