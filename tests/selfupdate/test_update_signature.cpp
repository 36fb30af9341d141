/*
 * Tests the signing and checking of update installers and the handling of their keys. A signature
 * test goes one way: a fresh key pair is made, signUpdate() signs version and installer with its
 * seed, and verifyUpdateSignature() must accept or refuse the result under the public key. The
 * other tests check the steps around that path: the exact bytes signed, keys read from hex, pairs
 * derived from a seed, and a real CMake run that takes the public key as a setting. No state
 * passes from one test to another; files and build trees live in temporary directories.
 */
#include "selfupdate/UpdateSignature.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs the private slots as tests. A slot with a partner of the same name ending in _data
// runs once for each row the partner adds. demoKey() stands outside the slots section, so it is a
// helper and not a test.
class TestUpdateSignature : public QObject
{
    Q_OBJECT

    // the demo key of tools/sign-update: its "public" or its "secret" half
    static QByteArray demoKey(const QString &half)
    {
        // The path is joined from literals at compile time, so KESTRO_SOURCE_DIR must be defined
        // as a quoted string. A file that cannot be opened gives an empty key.
        QFile file(QStringLiteral(KESTRO_SOURCE_DIR "/tools/sign-update/demo-update-key.") + half);
        return file.open(QIODevice::ReadOnly) ? keyFromHex(file.readAll()) : QByteArray();
    }

private Q_SLOTS:
    void verification_data()
    {
        QTest::addColumn<QByteArray>("installer"); // what arrived
        QTest::addColumn<QString>("version");      // what the version file says
        QTest::addColumn<QByteArray>("signature"); // transformation of the good file
        QTest::addColumn<bool>("otherKey");
        QTest::addColumn<bool>("good");
        // Must stay equal to the text that verification() signs, or the rows expected to be good
        // would fail.
        const QByteArray body = "#!/bin/sh\necho installed\n";
        QTest::newRow("as signed") << body << u"1.1"_s << QByteArray("as is") << false << true;
        QTest::newRow("no line end after the hex")
            << body << u"1.1"_s << QByteArray("chop") << false << true;
        QTest::newRow("one bit changed") << QByteArray("#!/bin/sh\necho installed\r") << u"1.1"_s
                                         << QByteArray("as is") << false << false;
        QTest::newRow("byte appended")
            << body + ' ' << u"1.1"_s << QByteArray("as is") << false << false;
        QTest::newRow("other version") << body << u"1.2"_s << QByteArray("as is") << false << false;
        QTest::newRow("other key") << body << u"1.1"_s << QByteArray("as is") << true << false;
        QTest::newRow("empty signature")
            << body << u"1.1"_s << QByteArray("empty") << false << false;
        QTest::newRow("truncated signature")
            << body << u"1.1"_s << QByteArray("truncate") << false << false;
        QTest::newRow("not hex") << body << u"1.1"_s << QByteArray("garble") << false << false;
        // a good signature with more behind it is no signature file of ours
        QTest::newRow("hex digits appended")
            << body << u"1.1"_s << QByteArray("append") << false << false;
        // the same signed bytes split at another line end: the version's first
        // line taken into the version, the installer without it
        QTest::newRow("version holding a line end")
            << QByteArray("echo installed\n") << u"1.1\n#!/bin/sh"_s << QByteArray("as is") << false
            << false;
    }
    // The signature is made for the good installer and version 1.1 in every row. Only then is it
    // altered as the row says, and checked against the row's own installer and version.
    void verification()
    {
        QFETCH(QByteArray, installer);
        QFETCH(QString, version);
        QFETCH(QByteArray, signature);
        QFETCH(bool, otherKey);
        QFETCH(bool, good);
        const auto key = makeUpdateKeyPair();
        // QVERIFY leaves the test function when it fails, so key is not dereferenced below without
        // a pair.
        QVERIFY(key);
        QByteArray file = signUpdate("#!/bin/sh\necho installed\n", u"1.1"_s, key->seed);
        // 128 hex digits for a 64-byte signature, and one line end. The edits below count on this
        // layout: chop(1) takes off just the line end, and insert(128, "00") puts two valid digits
        // in front of it.
        QCOMPARE(file.size(), 129);
        if (signature == "chop")
            file.chop(1);
        else if (signature == "empty")
            file.clear();
        else if (signature == "truncate")
            file = file.left(100);
        else if (signature == "garble")
            file[10] = 'z';
        else if (signature == "append")
            file.insert(128, "00");
        const QByteArray publicKey = otherKey ? makeUpdateKeyPair()->publicKey : key->publicKey;
        // In the row whose version holds a line end, the message would be
        // "rizuvovad.exe\n1.1\n#!/bin/sh\necho installed\n", byte for byte what was signed. The
        // signature fits it, so the refusal has to come from the version itself.
        QCOMPARE(verifyUpdateSignature(installer, version, file, publicKey), good);
    }

    // An installer read from its file goes through the check in pieces: the
    // verdict is the one for the whole installer in memory, wherever a piece
    // ends.
    void fileIsCheckedInPieces_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("flipped"); // -1: none
        const qint64 mib = 1024 * 1024;
        QTest::newRow("empty") << qint64(0) << qint64(-1);
        QTest::newRow("pieces and a rest") << 3 * mib + 17 << qint64(-1);
        QTest::newRow("whole pieces") << 2 * mib << qint64(-1);
        // Offsets count from 0: mib + 5 lies past the first MiB, and 3 * mib + 16 is the last byte
        // of 3 * mib + 17, inside the 17-byte rest.
        QTest::newRow("bit changed in the second piece") << 3 * mib + 17 << mib + 5;
        QTest::newRow("bit changed in the last byte") << 3 * mib + 17 << 3 * mib + 16;
    }
    void fileIsCheckedInPieces()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, flipped);
        const auto key = makeUpdateKeyPair();
        QVERIFY(key);
        QByteArray installer(size, Qt::Uninitialized);
        // The first term alone repeats every 256 bytes, which would make all whole MiB blocks
        // alike and hide a block read twice or out of order. The second term sets them apart: byte
        // 0 is 0, while the byte at 1 MiB is 1073 modulo 256, that is 49.
        for (qint64 i = 0; i < size; ++i)
            installer[i] = char(i * 131 + i / 977);
        const QByteArray signature = signUpdate(installer, u"1.1"_s, key->seed);
        // Flipped after signing and before writing, so the file and the memory copy carry the same
        // change and the signature is for neither.
        if (flipped >= 0)
            installer[flipped] = char(installer.at(flipped) ^ 0x10);
        QTemporaryDir dir;
        QFile file(dir.filePath(u"rizuvovad.exe"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(installer), size);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(verifyUpdateSignature(file, u"1.1"_s, signature, key->publicKey), flipped < 0);
        QCOMPARE(verifyUpdateSignature(installer, u"1.1"_s, signature, key->publicKey),
                 flipped < 0);
    }

    void keyWithAByteMoreIsRefused()
    {
        // the right key is in its first 32 bytes; a key of any other size is none
        const QByteArray body = "#!/bin/sh\necho installed\n";
        const auto key = makeUpdateKeyPair();
        QVERIFY(key);
        // The appended zero counts as a byte, since QByteArray keeps its own length: the key
        // passed is 33 bytes long.
        QVERIFY(!verifyUpdateSignature(body, u"1.1"_s, signUpdate(body, u"1.1"_s, key->seed),
                                       key->publicKey + '\0'));
    }

    void installerReadFromAFile_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("read whole") << true;
        // its size is known, its bytes cannot be read: nothing was checked
        QTest::newRow("open for writing only") << false;
    }
    void installerReadFromAFile()
    {
        QFETCH(bool, readable);
        const QByteArray body = "#!/bin/sh\necho installed\n";
        const auto key = makeUpdateKeyPair();
        QVERIFY(key);
        QTemporaryDir dir;
        QFile installer(dir.filePath(u"rizuvovad.exe"_s));
        QVERIFY(installer.open(QIODevice::WriteOnly));
        QCOMPARE(installer.write(body), body.size());
        installer.close();
        // WriteOnly alone would empty the file. Append keeps its content, so the size still
        // matches the signed installer and only reading fails.
        QVERIFY(installer.open(readable ? QIODevice::ReadOnly
                                        : QIODevice::WriteOnly | QIODevice::Append));
        // Has to be set before the check that causes the warning. Qt Test also fails the test if
        // the warning never comes, so this shows that a read was tried.
        if (!readable)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"WriteOnly device"_s));
        QCOMPARE(verifyUpdateSignature(installer, u"1.1"_s, signUpdate(body, u"1.1"_s, key->seed),
                                       key->publicKey),
                 readable);
    }

    void signedMessageNamesTheInstaller()
    {
        // installers already signed by the maker rely on these exact bytes
        QCOMPARE(signedUpdateMessage(u"1.1"_s, "#!/bin/sh\n"),
                 QByteArray("rizuvovad.exe\n1.1\n#!/bin/sh\n"));
    }

    // A line end divides the version from the installer in the signed message, so a version
    // containing one would make that division ambiguous. Signing gives back an empty result
    // instead.
    void versionWithALineEndIsNotSigned_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("CR left from a CR LF file") << u"1.1\r"_s;
        QTest::newRow("LF") << u"1.1\n"_s;
    }
    void versionWithALineEndIsNotSigned()
    {
        QFETCH(QString, version);
        const auto key = makeUpdateKeyPair();
        QVERIFY(key);
        QVERIFY(signUpdate("#!/bin/sh\n", version, key->seed).isEmpty());
    }

    void demoSecretMatchesTheDemoPublicKey()
    {
        // `make run` goes through an update only when the demo secret signs for
        // the key its demo program is built with
        QCOMPARE(updateKeyPairFromSeed(demoKey(u"secret"_s))->publicKey, demoKey(u"public"_s));
    }

    void configuredKey_data()
    {
        QTest::addColumn<QString>("setting"); // null: not given
        QTest::addColumn<bool>("configures");
        QTest::addColumn<bool>("warns");
        // toHex() writes small letters, so the row in capitals shows that the demo key is
        // recognized whatever the case.
        const QString demo = QString::fromLatin1(demoKey(u"public"_s).toHex());
        QTest::newRow("not given: no key") << QString() << true << false;
        QTest::newRow("the maker's own key") << QString(64, u'7') << true << false;
        QTest::newRow("the demo key") << demo << true << true;
        QTest::newRow("the demo key in capitals") << demo.toUpper() << true << true;
        QTest::newRow("63 digits") << QString(63, u'7') << false << false;
        QTest::newRow("not hex") << QString(64, u'g') << false << false;
    }
    // Configures the small project in update-key with the row's setting, then looks at the exit
    // code, the messages and the file "key" left in the build directory. The directory is new for
    // each row, so no cached setting carries over.
    void configuredKey()
    {
        QFETCH(QString, setting);
        QFETCH(bool, configures);
        QFETCH(bool, warns);
        QTemporaryDir build;
        QStringList args{u"-S"_s, QStringLiteral(KESTRO_SOURCE_DIR "/tests/selfupdate/update-key"),
                         u"-B"_s, build.path()};
        // A null setting leaves the option out altogether, which differs from passing an empty
        // value.
        if (!setting.isNull())
            args << u"-DKESTRO_UPDATE_PUBLIC_KEY="_s + setting;
        QProcess cmake;
        // CMake writes warnings to standard error and status lines to standard output; merged,
        // both can be searched in one string.
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(KESTRO_CMAKE_COMMAND), args);
        // Also false when cmake cannot be started or takes over 60 seconds, so the exit code is
        // read only after a finished run.
        QVERIFY(cmake.waitForFinished(60000));
        const QString output = QString::fromUtf8(cmake.readAll());
        QVERIFY2((cmake.exitCode() == 0) == configures, qPrintable(output));
        QCOMPARE(output.contains(u"the demo key"_s), warns);
        if (!configures)
            return;
        QFile key(build.filePath(u"key"_s));
        QVERIFY(key.open(QIODevice::ReadOnly));
        // The key is written just as given, capitals included; without a setting the file must
        // still exist and be empty.
        QCOMPARE(QString::fromLatin1(key.readAll()), setting.isNull() ? QString(u""_s) : setting);
        QCOMPARE(output.contains(u"refuses every downloaded installer"_s), setting.isNull());
    }

    void keysFromHex_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        const QByteArray hex(64, 'a');
        QTest::newRow("64 digits") << hex << true;
        QTest::newRow("with line end") << hex + '\n' << true;
        // An odd count needs its own refusal: QByteArray::fromHex() turns 63 digits into 32 bytes
        // too, so the decoded size alone would not show the missing digit.
        QTest::newRow("63 digits") << hex.left(63) << false;
        QTest::newRow("every digit, in capitals")
            << QByteArray("0123456789ABCDEF").repeated(4) << true;
        QTest::newRow("not hex") << QByteArray(64, 'g') << false;
        // refused whole, not read as a shorter key
        QTest::newRow("one digit not hex") << hex.left(63) + 'g' << false;
    }
    void keysFromHex()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(keyFromHex(text).size(), valid ? 32 : 0);
    }

    void keyPairFromSeed_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("32 bytes") << 32;
        QTest::newRow("31 bytes") << 31;
        QTest::newRow("33 bytes") << 33;
    }
    // Only a seed of exactly 32 bytes gives a pair; one byte fewer or more gives none, rather than
    // being padded or cut.
    void keyPairFromSeed()
    {
        QFETCH(int, size);
        const auto pair = updateKeyPairFromSeed(QByteArray(size, '\x5a'));
        QCOMPARE(pair.has_value(), size == 32);
    }
};

// Provides a main() with a QCoreApplication, so no display is needed. The include below it brings
// in the meta-object code, which a Q_OBJECT class declared in a .cpp file needs to link.
QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "test_update_signature.moc"
