#include "selfupdate/MakerSite.h"
#include "selfupdate/UpdateSignature.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class TestUpdateSignature : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verification_data()
    {
        QTest::addColumn<QByteArray>("installer"); // what arrived
        QTest::addColumn<QString>("version");      // what the version file says
        QTest::addColumn<QByteArray>("signature"); // transformation of the good file
        QTest::addColumn<bool>("otherKey");
        QTest::addColumn<bool>("good");
        const QByteArray body = "#!/bin/sh\necho installed\n";
        QTest::newRow("as signed") << body << u"1.1"_s << QByteArray("as is") << false << true;
        QTest::newRow("no line end after the hex") << body << u"1.1"_s << QByteArray("chop") << false << true;
        QTest::newRow("one bit changed") << QByteArray("#!/bin/sh\necho installed\r") << u"1.1"_s
                                         << QByteArray("as is") << false << false;
        QTest::newRow("byte appended") << body + ' ' << u"1.1"_s << QByteArray("as is") << false << false;
        QTest::newRow("other version") << body << u"1.2"_s << QByteArray("as is") << false << false;
        QTest::newRow("other key") << body << u"1.1"_s << QByteArray("as is") << true << false;
        QTest::newRow("empty signature") << body << u"1.1"_s << QByteArray("empty") << false << false;
        QTest::newRow("truncated signature") << body << u"1.1"_s << QByteArray("truncate") << false << false;
        QTest::newRow("not hex") << body << u"1.1"_s << QByteArray("garble") << false << false;
    }
    void verification()
    {
        QFETCH(QByteArray, installer);
        QFETCH(QString, version);
        QFETCH(QByteArray, signature);
        QFETCH(bool, otherKey);
        QFETCH(bool, good);
        const auto key = MakeUpdateKeyPair();
        QVERIFY(key);
        QByteArray file = SignUpdate("#!/bin/sh\necho installed\n", u"1.1"_s, key->seed);
        QCOMPARE(file.size(), 129);
        if (signature == "chop")
            file.chop(1);
        else if (signature == "empty")
            file.clear();
        else if (signature == "truncate")
            file = file.left(100);
        else if (signature == "garble")
            file[10] = 'z';
        const QByteArray publicKey = otherKey ? MakeUpdateKeyPair()->publicKey : key->publicKey;
        QCOMPARE(VerifyUpdateSignature(installer, version, file, publicKey), good);
    }

    void versionWithALineEndIsNotSigned_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("CR left from a CR LF file") << u"1.1\r"_s;
        QTest::newRow("LF") << u"1.1\n"_s;
    }
    void versionWithALineEndIsNotSigned()
    {
        QFETCH(QString, version);
        const auto key = MakeUpdateKeyPair();
        QVERIFY(key);
        QVERIFY(SignUpdate("#!/bin/sh\n", version, key->seed).isEmpty());
    }

    void demoKeyIsTheDefaultSetting()
    {
        // `make run` goes through an update only when the demo secret matches
        // the public key the program is built with by default
        QFile secret(QStringLiteral(KESTRO_SOURCE_DIR "/tools/sign-update/demo-update-key.secret"));
        QVERIFY(secret.open(QIODevice::ReadOnly));
        const QByteArray seed = KeyFromHex(secret.readAll());
        QVERIFY(!seed.isEmpty());
        QCOMPARE(UpdateKeyPairFromSeed(seed)->publicKey.toHex(), MakerPublicKey().toHex());
    }

    void keysFromHex_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        const QByteArray hex(64, 'a');
        QTest::newRow("64 digits") << hex << true;
        QTest::newRow("with line end") << hex + '\n' << true;
        QTest::newRow("63 digits") << hex.left(63) << false;
        QTest::newRow("not hex") << QByteArray(64, 'g') << false;
    }
    void keysFromHex()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(KeyFromHex(text).size(), valid ? 32 : 0);
    }
};

QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "test_update_signature.moc"
