#include "cloudmaterial/protocol/crypto.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtTest>

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

using namespace talvor::cloudmaterial;

namespace {

enum class Mode { Ecb, Cbc };

// SP 800-38A, appendix F.1.5/F.1.6 (ECB-AES256) and F.2.5/F.2.6 (CBC-AES256).
const char kNistKey[] = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char kNistIv[] = "000102030405060708090a0b0c0d0e0f";
const char *const kNistPlain[] = {
    "6bc1bee22e409f96e93d7e117393172a", "ae2d8a571e03ac9c9eb76fac45af8e51",
    "30c81c46a35ce411e5fbc1191a0a52ef", "f69f2445df4f9b17ad2b417be66c3710"};
const char *const kNistEcbCipher[] = {
    "f3eed1bdb5d2a03c064b5a7e3db181f8", "591ccb10d410ed26dc5ba74a31362870",
    "b6ed21b99ca6f4f9f153e7b1beafed1d", "23304b7a39f9f3ff067d8d8f9e24ecc7"};
const char *const kNistCbcCipher[] = {
    "f58c4c04d6e5f1ba779eabfb5f7bfbd6", "9cfc4e967edb808d679f777bc6702c7d",
    "39f23369a9d9bacfa530e26304231461", "b2eb05e2c39be9fcda6c19078c6a9d1b"};

const char kKey[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const char kOtherKey[] = "8f1c22a7d0b94e3365aa01f7c2d85e9b3147e6a00c9d52b8fa1763e4094dbc26";
const char kIv[] = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
const char kOtherIv[] = "0123456789abcdeffedcba9876543210";

std::string fromHex(const char *hex)
{
    return QByteArray::fromHex(hex).toStdString();
}

QByteArray toHex(const std::string &bytes)
{
    return QByteArray::fromStdString(bytes).toHex();
}

// Bytes 0, 7, 14, ... modulo 256: every length has NULs and high bytes in it.
std::string pattern(int length)
{
    std::string s(static_cast<std::size_t>(length), '\0');
    for (int i = 0; i < length; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((i * 7) & 0xff);
    return s;
}

std::string xorBytes(std::string a, const std::string &b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] = static_cast<char>(a[i] ^ b[i]);
    return a;
}

std::string encrypt(Mode mode, const std::string &plain, const std::string &key, const std::string &iv)
{
    return mode == Mode::Ecb ? aesEcbEncrypt(plain, key) : aesCbcEncrypt(plain, key, iv);
}

std::string decrypt(Mode mode, const std::string &cipher, const std::string &key, const std::string &iv)
{
    return mode == Mode::Ecb ? aesEcbDecrypt(cipher, key) : aesCbcDecrypt(cipher, key, iv);
}

QString finalizeMessage(Mode mode)
{
    return mode == Mode::Ecb ? QStringLiteral("Failed to finalize AES decryption.")
                             : QStringLiteral("Failed to finalize decryption.");
}

// Frees an OpenSSL object when its unique_ptr goes.
template <auto Free>
struct Freer {
    template <typename T>
    void operator()(T *object) const { Free(object); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO_free>>;

// One bare AES-256 block (no padding, no chaining) straight from EVP: the reference that the
// padding block of our output is checked against.
std::string aesBlock(const std::string &key, const std::string &block)
{
    std::unique_ptr<EVP_CIPHER_CTX, Freer<EVP_CIPHER_CTX_free>> ctx(EVP_CIPHER_CTX_new());
    std::string out(32, '\0');
    int length = 0;
    if (!ctx || block.size() != 16 || key.size() != 32
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.data()), nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length,
                             reinterpret_cast<const unsigned char *>(block.data()), 16) != 1)
        return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string privateDecrypt(EVP_PKEY *key, const std::string &cipher)
{
    std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX_free>> ctx(EVP_PKEY_CTX_new(key, nullptr));
    const auto *in = reinterpret_cast<const unsigned char *>(cipher.data());
    std::size_t length = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_decrypt(ctx.get(), nullptr, &length, in, cipher.size()) != 1)
        return "<decryption set-up failed>";
    std::string out(length, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length, in,
                         cipher.size()) != 1)
        return "<decryption failed>";
    out.resize(length);
    return out;
}

std::string bioText(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string publicKeyPem(EVP_PKEY *key, bool privateHalf = false)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio
        || (privateHalf ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                        : PEM_write_bio_PUBKEY(bio.get(), key))
               != 1)
        return {};
    return bioText(bio.get());
}

// The bare PKCS#1 form ("-----BEGIN RSA PUBLIC KEY-----"), which is not what the cloud sends.
std::string pkcs1PublicKeyPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    std::unique_ptr<OSSL_ENCODER_CTX, Freer<OSSL_ENCODER_CTX_free>> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr));
    if (!bio || !ctx || OSSL_ENCODER_to_bio(ctx.get(), bio.get()) != 1)
        return {};
    return bioText(bio.get());
}

// The what() of the Exception that call throws, or a text saying what happened instead.
template <typename Exception>
QString thrownBy(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return QString::fromStdString(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("unexpected exception type: ") + QString::fromStdString(e.what());
    }
    return QStringLiteral("nothing thrown");
}

// Runs call with file descriptor 2 redirected into a temporary file and returns what landed there.
bool captureStderr(const std::function<void()> &call, QByteArray *written)
{
    QTemporaryFile file;
    if (!file.open())
        return false;
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    if (saved < 0 || ::dup2(file.handle(), STDERR_FILENO) < 0)
        return false;
    call();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile reader(file.fileName());
    if (!reader.open(QIODevice::ReadOnly))
        return false;
    *written = reader.readAll();
    return true;
}

// Leaves an unrelated error in this thread's OpenSSL queue.
void queueUnrelatedOpenSslError()
{
    const char garbage[] = "not a key";
    BioPtr bio(BIO_new_mem_buf(garbage, -1));
    EVP_PKEY *key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    EVP_PKEY_free(key);
}

} // namespace

Q_DECLARE_METATYPE(Mode)

class TestCrypto : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void generateAesKey_data();
    void generateAesKey();

    void knownAnswer_data();
    void knownAnswer();
    void roundTrip_data();
    void roundTrip();
    void blockChaining();
    void decryptFailure_data();
    void decryptFailure();
    void shortKeyOrIv_data();
    void shortKeyOrIv();
    void longKeyUsesFirst32Bytes();

    void base64_data();
    void base64();

    void rsaRoundTrip_data();
    void rsaRoundTrip();
    void rsaPlaintextLimit_data();
    void rsaPlaintextLimit();
    void rsaUnusableKey_data();
    void rsaUnusableKey();

private:
    PkeyPtr m_rsa2048;
    PkeyPtr m_rsa1024;
    PkeyPtr m_ec;
    std::string m_pem2048;
    std::string m_pem1024;
};

void TestCrypto::initTestCase()
{
    m_rsa2048.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(2048)));
    m_rsa1024.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(1024)));
    m_ec.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    QVERIFY(m_rsa2048 && m_rsa1024 && m_ec);
    m_pem2048 = publicKeyPem(m_rsa2048.get());
    m_pem1024 = publicKeyPem(m_rsa1024.get());
    QVERIFY(QByteArray::fromStdString(m_pem2048).startsWith("-----BEGIN PUBLIC KEY-----\n"));
    QVERIFY(QByteArray::fromStdString(m_pem1024).startsWith("-----BEGIN PUBLIC KEY-----\n"));
}

// --- random material ---------------------------------------------------------------------------

void TestCrypto::generateAesKey_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("bytes"); // -1: refused

    QTest::newRow("128") << 128 << 16;
    QTest::newRow("192") << 192 << 24;
    QTest::newRow("256") << 256 << 32;
    QTest::newRow("0") << 0 << -1;
    QTest::newRow("64") << 64 << -1;
    QTest::newRow("255") << 255 << -1;
    QTest::newRow("320") << 320 << -1;
    QTest::newRow("512") << 512 << -1;
    QTest::newRow("-256") << -256 << -1;
}

void TestCrypto::generateAesKey()
{
    QFETCH(int, bits);
    QFETCH(int, bytes);

    if (bytes < 0) {
        QCOMPARE(thrownBy<std::invalid_argument>([&] { talvor::cloudmaterial::generateAesKey(bits); }),
                 QStringLiteral("AES key length must be 128, 192, or 256 bits."));
        return;
    }
    const std::string first = talvor::cloudmaterial::generateAesKey(bits);
    const std::string second = talvor::cloudmaterial::generateAesKey(bits);
    QCOMPARE(int(first.size()), bytes);
    QCOMPARE(int(second.size()), bytes);
    QVERIFY(first != second);
    QVERIFY(first != std::string(first.size(), '\0'));

    // The iv comes from the same source, one block long.
    const std::string iv = talvor::cloudmaterial::generateIv();
    QCOMPARE(int(iv.size()), 16);
    QVERIFY(iv != talvor::cloudmaterial::generateIv());
}

// --- AES ---------------------------------------------------------------------------------------

void TestCrypto::knownAnswer_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("blocks");

    for (int blocks = 1; blocks <= 4; ++blocks) {
        QTest::addRow("ECB-AES256, %d block(s)", blocks) << Mode::Ecb << blocks;
        QTest::addRow("CBC-AES256, %d block(s)", blocks) << Mode::Cbc << blocks;
    }
}

// Our output is the published ciphertext followed by one PKCS#7 padding block, since a
// full-block input gains a whole block of 0x10 bytes.
void TestCrypto::knownAnswer()
{
    QFETCH(Mode, mode);
    QFETCH(int, blocks);

    const std::string key = fromHex(kNistKey);
    const std::string iv = fromHex(kNistIv);
    const char *const *published = mode == Mode::Ecb ? kNistEcbCipher : kNistCbcCipher;
    std::string plain;
    std::string expected;
    for (int i = 0; i < blocks; ++i) {
        plain += fromHex(kNistPlain[i]);
        expected += fromHex(published[i]);
    }
    // The reference block function itself reproduces the first published ECB block.
    QCOMPARE(toHex(aesBlock(key, fromHex(kNistPlain[0]))), QByteArray(kNistEcbCipher[0]));

    const std::string cipher = encrypt(mode, plain, key, iv);
    QCOMPARE(int(cipher.size()), 16 * (blocks + 1));
    QCOMPARE(toHex(cipher.substr(0, expected.size())), toHex(expected));

    const std::string padBlock(16, '\x10');
    const std::string chained = mode == Mode::Ecb ? padBlock : xorBytes(padBlock, expected.substr(expected.size() - 16));
    const std::string expectedTail = aesBlock(key, chained);
    QCOMPARE(toHex(cipher.substr(expected.size())), toHex(expectedTail));

    // Decryption direction: the published ciphertext plus the padding block gives the
    // published plaintext back.
    QCOMPARE(toHex(decrypt(mode, expected + expectedTail, key, iv)), toHex(plain));
    // Without the padding block the last published block is not valid PKCS#7 padding.
    QString thrown;
    QByteArray written;
    QVERIFY(captureStderr([&] {
        thrown = thrownBy<std::runtime_error>([&] { decrypt(mode, expected, key, iv); });
    }, &written));
    QCOMPARE(thrown, finalizeMessage(mode));
    QCOMPARE(written.startsWith("OpenSSL Error: "), mode == Mode::Ecb);
}

void TestCrypto::roundTrip_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("cipherLength");

    for (const int length : {0, 1, 15, 16, 17, 1000}) {
        const int cipherLength = (length / 16 + 1) * 16;
        QTest::addRow("ECB, %d bytes", length) << Mode::Ecb << length << cipherLength;
        QTest::addRow("CBC, %d bytes", length) << Mode::Cbc << length << cipherLength;
    }
}

void TestCrypto::roundTrip()
{
    QFETCH(Mode, mode);
    QFETCH(int, length);
    QFETCH(int, cipherLength);

    const std::string key = fromHex(kKey);
    const std::string iv = fromHex(kIv);
    const std::string plain = pattern(length);

    const std::string cipher = encrypt(mode, plain, key, iv);
    QCOMPARE(int(cipher.size()), cipherLength);
    const std::size_t padLength = 16 - plain.size() % 16;
    QVERIFY(cipher != plain + std::string(padLength, static_cast<char>(padLength))); // not merely padded
    QCOMPARE(toHex(decrypt(mode, cipher, key, iv)), toHex(plain));

    // No hidden randomness: the same inputs give the same ciphertext.
    QCOMPARE(toHex(encrypt(mode, plain, key, iv)), toHex(cipher));
    // Key and iv both take part.
    QVERIFY(encrypt(mode, plain, fromHex(kOtherKey), iv) != cipher);
    if (mode == Mode::Cbc)
        QVERIFY(encrypt(mode, plain, key, fromHex(kOtherIv)) != cipher);
}

void TestCrypto::blockChaining()
{
    const std::string key = fromHex(kKey);
    const std::string iv = fromHex(kIv);
    const std::string block = pattern(16);
    const std::string plain = block + block + block;

    const std::string ecb = aesEcbEncrypt(plain, key);
    QCOMPARE(toHex(ecb.substr(0, 16)), toHex(aesBlock(key, block)));
    QCOMPARE(toHex(ecb.substr(16, 16)), toHex(ecb.substr(0, 16)));
    QCOMPARE(toHex(ecb.substr(32, 16)), toHex(ecb.substr(0, 16)));

    const std::string cbc = aesCbcEncrypt(plain, key, iv);
    QCOMPARE(toHex(cbc.substr(0, 16)), toHex(aesBlock(key, xorBytes(block, iv))));
    QVERIFY(cbc.substr(16, 16) != cbc.substr(0, 16));
    QVERIFY(cbc.substr(32, 16) != cbc.substr(16, 16));

    // The iv enters the first block only: a wrong one garbles exactly that block by iv ^ wrong.
    const std::string wrongIv = fromHex(kOtherIv);
    const std::string garbled = aesCbcDecrypt(cbc, key, wrongIv);
    QCOMPARE(toHex(garbled.substr(0, 16)), toHex(xorBytes(xorBytes(block, iv), wrongIv)));
    QCOMPARE(toHex(garbled.substr(16)), toHex(block + block));
}

enum class Corruption { WrongKey, Truncated, Empty, PadByteZero, PadByteTooLarge, PadBytesDiffer };

void TestCrypto::decryptFailure_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("corruption");
    QTest::addColumn<QString>("reason"); // in the ECB pair's stderr line

    const struct {
        const char *name;
        Corruption corruption;
        const char *reason;
    } cases[] = {
        {"wrong key", Corruption::WrongKey, "bad decrypt"},
        {"one byte cut off", Corruption::Truncated, "wrong final block length"},
        {"empty ciphertext", Corruption::Empty, "wrong final block length"},
        {"pad byte 0", Corruption::PadByteZero, "bad decrypt"},
        {"pad byte 17", Corruption::PadByteTooLarge, "bad decrypt"},
        {"pad bytes differ", Corruption::PadBytesDiffer, "bad decrypt"},
    };
    for (const auto &c : cases) {
        QTest::addRow("ECB, %s", c.name) << Mode::Ecb << int(c.corruption) << QString::fromLatin1(c.reason);
        QTest::addRow("CBC, %s", c.name) << Mode::Cbc << int(c.corruption) << QString::fromLatin1(c.reason);
    }
}

// The failures happen at the finalize step; the ECB pair reports OpenSSL's reason on stderr
// (its own, not an unrelated one left in the queue), the CBC pair stays silent.
void TestCrypto::decryptFailure()
{
    QFETCH(Mode, mode);
    QFETCH(int, corruption);
    QFETCH(QString, reason);

    const std::string key = fromHex(kKey);
    const std::string iv = fromHex(kIv);
    // 40 bytes: the last block holds 8 data bytes and 8 pad bytes of 0x08.
    const std::string plain = pattern(40);
    std::string cipher = encrypt(mode, plain, key, iv);
    QCOMPARE(int(cipher.size()), 48);
    std::string decryptKey = key;

    // Alters byte `index` of the last plaintext block by `delta`: ECB by encrypting that block
    // anew, CBC by flipping the same bits of the block before it.
    const auto alterLastBlock = [&](std::size_t index, char delta) {
        if (mode == Mode::Ecb) {
            std::string last = plain.substr(32) + std::string(8, '\x08');
            last[index] = static_cast<char>(last[index] ^ delta);
            cipher = cipher.substr(0, 32) + aesBlock(key, last);
        } else {
            cipher[16 + index] = static_cast<char>(cipher[16 + index] ^ delta);
        }
    };
    switch (Corruption(corruption)) {
    case Corruption::WrongKey:
        decryptKey = fromHex(kOtherKey);
        break;
    case Corruption::Truncated:
        cipher.pop_back();
        break;
    case Corruption::Empty:
        cipher.clear();
        break;
    case Corruption::PadByteZero:
        alterLastBlock(15, 0x08);
        break;
    case Corruption::PadByteTooLarge:
        alterLastBlock(15, 0x08 ^ 0x11);
        break;
    case Corruption::PadBytesDiffer:
        alterLastBlock(10, 0x0f);
        break;
    }

    QString message;
    QByteArray written;
    queueUnrelatedOpenSslError();
    QVERIFY(ERR_peek_error() != 0);
    QVERIFY(captureStderr([&] {
        message = thrownBy<std::runtime_error>([&] { decrypt(mode, cipher, decryptKey, iv); });
    }, &written));
    ERR_clear_error(); // whatever of it is left must not reach the next case
    QCOMPARE(message, finalizeMessage(mode));

    if (mode == Mode::Cbc) {
        QCOMPARE(written, QByteArray());
        return;
    }
    const QString line = QString::fromLatin1(written);
    QVERIFY2(line.startsWith(QLatin1String("OpenSSL Error: ")), qPrintable(line));
    QVERIFY2(line.endsWith(QLatin1Char('\n')), qPrintable(line));
    QCOMPARE(line.count(QLatin1Char('\n')), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^OpenSSL Error: error:[0-9A-F]{8}:")).match(line).hasMatch(),
             qPrintable(line));
    QVERIFY2(line.contains(reason), qPrintable(line));
    // The error text comes from a 130-character buffer, its terminating NUL included.
    QVERIFY(line.size() <= int(sizeof("OpenSSL Error: ") - 1) + 129 + 1);
}

void TestCrypto::shortKeyOrIv_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("ivLength");
    QTest::addColumn<QString>("message");

    const QString ecbEncrypt = QStringLiteral("Failed to initialize AES encryption.");
    const QString ecbDecrypt = QStringLiteral("Failed to initialize AES decryption.");
    const QString cbcDecrypt = QStringLiteral("Failed to initialize decryption.");
    QTest::newRow("ECB encrypt, empty key") << "ecbEncrypt" << 0 << 0 << ecbEncrypt;
    QTest::newRow("ECB encrypt, 31-byte key") << "ecbEncrypt" << 31 << 0 << ecbEncrypt;
    QTest::newRow("ECB decrypt, 16-byte key") << "ecbDecrypt" << 16 << 0 << ecbDecrypt;
    QTest::newRow("ECB decrypt, 31-byte key") << "ecbDecrypt" << 31 << 0 << ecbDecrypt;
    QTest::newRow("CBC encrypt, 24-byte key") << "cbcEncrypt" << 24 << 16 << ecbEncrypt;
    QTest::newRow("CBC encrypt, 15-byte iv") << "cbcEncrypt" << 32 << 15 << ecbEncrypt;
    QTest::newRow("CBC decrypt, 31-byte key") << "cbcDecrypt" << 31 << 16 << cbcDecrypt;
    QTest::newRow("CBC decrypt, empty iv") << "cbcDecrypt" << 32 << 0 << cbcDecrypt;
}

// A key shorter than the 32 bytes that AES-256 reads (or an iv under 16 bytes) is refused at
// the initialize step. No OpenSSL error of its own is involved, so nothing goes to stderr, not
// even an unrelated one left in the queue.
void TestCrypto::shortKeyOrIv()
{
    QFETCH(QString, function);
    QFETCH(int, keyLength);
    QFETCH(int, ivLength);
    QFETCH(QString, message);

    const std::string key = fromHex(kKey).substr(0, std::size_t(keyLength));
    const std::string iv = fromHex(kIv).substr(0, std::size_t(ivLength));
    const std::string data = aesEcbEncrypt(pattern(20), fromHex(kKey));

    QString thrown;
    QByteArray written;
    queueUnrelatedOpenSslError();
    QVERIFY(captureStderr([&] {
        thrown = thrownBy<std::runtime_error>([&] {
            if (function == QLatin1String("ecbEncrypt"))
                aesEcbEncrypt(data, key);
            else if (function == QLatin1String("ecbDecrypt"))
                aesEcbDecrypt(data, key);
            else if (function == QLatin1String("cbcEncrypt"))
                aesCbcEncrypt(data, key, iv);
            else
                aesCbcDecrypt(data, key, iv);
        });
    }, &written));
    ERR_clear_error();
    QCOMPARE(thrown, message);
    QCOMPARE(written, QByteArray());
}

void TestCrypto::longKeyUsesFirst32Bytes()
{
    const std::string key = fromHex(kKey);
    const std::string longKey = key + "trailing bytes are not key material";
    const std::string iv = fromHex(kIv);
    const std::string longIv = iv + "extra";
    const std::string plain = pattern(33);

    QCOMPARE(toHex(aesEcbEncrypt(plain, longKey)), toHex(aesEcbEncrypt(plain, key)));
    QCOMPARE(toHex(aesCbcEncrypt(plain, longKey, longIv)), toHex(aesCbcEncrypt(plain, key, iv)));
    QCOMPARE(toHex(aesEcbDecrypt(aesEcbEncrypt(plain, key), longKey)), toHex(plain));
    QCOMPARE(toHex(aesCbcDecrypt(aesCbcEncrypt(plain, key, iv), longKey, longIv)), toHex(plain));
}

// --- Base64 ------------------------------------------------------------------------------------

void TestCrypto::base64_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");

    // RFC 4648, section 10.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==");
    QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=");
    QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v");
    QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==");
    QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
    // The standard alphabet's last two letters, and NUL bytes carried through.
    QTest::newRow("+ and /") << QByteArray::fromHex("fbffbf") << QByteArray("+/+/");
    QTest::newRow("NUL bytes") << QByteArray(2, '\0') << QByteArray("AAA=");
}

void TestCrypto::base64()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);

    QCOMPARE(QByteArray::fromStdString(base64Encode(bytes.toStdString())), text);
    QCOMPARE(QByteArray::fromStdString(base64Decode(text.toStdString())), bytes);
}

// --- RSA ---------------------------------------------------------------------------------------

void TestCrypto::rsaRoundTrip_data()
{
    QTest::addColumn<int>("keyBits");
    QTest::addColumn<QByteArray>("plain");

    QTest::newRow("2048, password") << 2048 << QByteArray("s3cret-Passw0rd");
    QTest::newRow("2048, AES key with NUL bytes") << 2048 << QByteArray::fromHex(kKey);
    QTest::newRow("2048, UTF-8 text") << 2048 << QStringLiteral("密码 ✓").toUtf8();
    QTest::newRow("2048, empty") << 2048 << QByteArray();
    QTest::newRow("1024, password") << 1024 << QByteArray("s3cret-Passw0rd");
}

void TestCrypto::rsaRoundTrip()
{
    QFETCH(int, keyBits);
    QFETCH(QByteArray, plain);

    EVP_PKEY *key = keyBits == 2048 ? m_rsa2048.get() : m_rsa1024.get();
    const std::string &pem = keyBits == 2048 ? m_pem2048 : m_pem1024;

    const std::string text = rsaPublicEncrypt(plain.toStdString(), pem.c_str());
    QVERIFY(!text.empty());
    const std::string cipher = base64Decode(text);
    QCOMPARE(int(cipher.size()), keyBits / 8);
    QCOMPARE(QByteArray::fromStdString(base64Encode(cipher)), QByteArray::fromStdString(text)); // canonical Base64, padding included
    QCOMPARE(QByteArray::fromStdString(privateDecrypt(key, cipher)), plain);
    // The padding is random: the same text never gives the same ciphertext twice.
    QVERIFY(rsaPublicEncrypt(plain.toStdString(), pem.c_str()) != text);
}

void TestCrypto::rsaPlaintextLimit_data()
{
    QTest::addColumn<int>("keyBits");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");

    // PKCS#1 v1.5 takes 11 bytes of every block.
    QTest::newRow("2048, 245 bytes") << 2048 << 245 << true;
    QTest::newRow("2048, 246 bytes") << 2048 << 246 << false;
    QTest::newRow("2048, 256 bytes") << 2048 << 256 << false;
    QTest::newRow("2048, 1000 bytes") << 2048 << 1000 << false;
    QTest::newRow("1024, 117 bytes") << 1024 << 117 << true;
    QTest::newRow("1024, 118 bytes") << 1024 << 118 << false;
}

void TestCrypto::rsaPlaintextLimit()
{
    QFETCH(int, keyBits);
    QFETCH(int, length);
    QFETCH(bool, fits);

    EVP_PKEY *key = keyBits == 2048 ? m_rsa2048.get() : m_rsa1024.get();
    const std::string &pem = keyBits == 2048 ? m_pem2048 : m_pem1024;
    const std::string plain = pattern(length);

    std::string text = "<threw>";
    QCOMPARE(thrownBy<std::runtime_error>([&] { text = rsaPublicEncrypt(plain, pem.c_str()); }),
             QStringLiteral("nothing thrown"));
    if (!fits) {
        QVERIFY2(text.empty(), text.c_str());
        return;
    }
    QVERIFY(!text.empty());
    QCOMPARE(toHex(privateDecrypt(key, base64Decode(text))), toHex(plain));
}

void TestCrypto::rsaUnusableKey_data()
{
    QTest::addColumn<QByteArray>("pem");
    QTest::addColumn<QByteArray>("header"); // of the rows built from a real key

    const QByteArray good = QByteArray::fromStdString(m_pem2048);
    const int bodyStart = good.indexOf('\n') + 1;
    QByteArray corrupted = good;
    corrupted.replace(bodyStart, 8, "AAAAAAAA"); // breaks the outer DER sequence

    QTest::newRow("no key at all") << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray("") << QByteArray();
    QTest::newRow("not PEM") << QByteArray("this is not a key") << QByteArray();
    QTest::newRow("markers only") << QByteArray("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n")
                                  << QByteArray();
    QTest::newRow("body corrupted") << corrupted << QByteArray();
    QTest::newRow("cut in half") << good.left(good.size() / 2) << QByteArray();
    QTest::newRow("PKCS#1 RSA PUBLIC KEY block") << QByteArray::fromStdString(pkcs1PublicKeyPem(m_rsa2048.get()))
                                                 << QByteArray("-----BEGIN RSA PUBLIC KEY-----\n");
    QTest::newRow("private key block") << QByteArray::fromStdString(publicKeyPem(m_rsa2048.get(), true))
                                       << QByteArray("-----BEGIN PRIVATE KEY-----\n");
    QTest::newRow("EC public key") << QByteArray::fromStdString(publicKeyPem(m_ec.get()))
                                   << QByteArray("-----BEGIN PUBLIC KEY-----\n");
}

void TestCrypto::rsaUnusableKey()
{
    QFETCH(QByteArray, pem);
    QFETCH(QByteArray, header);

    QVERIFY(pem.startsWith(header));
    std::string text = "<threw>";
    QCOMPARE(thrownBy<std::runtime_error>([&] { text = rsaPublicEncrypt("secret", pem.isNull() ? nullptr : pem.constData()); }),
             QStringLiteral("nothing thrown"));
    QVERIFY2(text.empty(), text.c_str());
}

QTEST_GUILESS_MAIN(TestCrypto)

#include "tst_crypto.moc"
