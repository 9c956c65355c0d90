// The stand-in site's command line: help and wrong options end at once with the usage
// instead of starting a server that never exits.
#include <QProcess>
#include <QtTest>

class TestStandinSite : public QObject {
    Q_OBJECT
private slots:
    void optionsThatEndAtOnce_data();
    void optionsThatEndAtOnce();
};

void TestStandinSite::optionsThatEndAtOnce_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("usageOnStdout"); // else on stderr

    QTest::newRow("--help") << QStringList{"--help"} << 0 << true;
    QTest::newRow("-h") << QStringList{"-h"} << 0 << true;
    QTest::newRow("--help after other options")
        << QStringList{"--port", "0", "--help"} << 0 << true;
    QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << false;
    QTest::newRow("unknown option with a value") << QStringList{"--bind", "0.0.0.0"} << 2 << false;
    QTest::newRow("bare argument") << QStringList{"site"} << 2 << false;
    QTest::newRow("option without its value") << QStringList{"--root"} << 2 << false;
    QTest::newRow("port not a number") << QStringList{"--port", "eighty"} << 2 << false;
    QTest::newRow("port out of range") << QStringList{"--port", "65536"} << 2 << false;
    QTest::newRow("negative port") << QStringList{"--port", "-1"} << 2 << false;
}

void TestStandinSite::optionsThatEndAtOnce() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, usageOnStdout);

    QProcess site;
    site.start(QStringLiteral(MORVANE_STANDIN_SITE), arguments);
    QVERIFY(site.waitForStarted());
    // A server that started instead would still be running long after this.
    const bool ended = site.waitForFinished(30000);
    if (!ended) {
        site.kill();
        site.waitForFinished();
    }
    QVERIFY2(ended, "the stand-in site kept running");
    QCOMPARE(site.exitStatus(), QProcess::NormalExit);
    QCOMPARE(site.exitCode(), exitCode);
    const QByteArray out = site.readAllStandardOutput();
    const QByteArray err = site.readAllStandardError();
    const QByteArray& usage = usageOnStdout ? out : err;
    QVERIFY2(usage.startsWith("Usage: morvane-standin-site ") ||
                 usage.contains("\nUsage: morvane-standin-site "),
             usage.constData());
    QVERIFY2(!err.contains("stand-in site on"), "a server was started");
    if (usageOnStdout) {
        QVERIFY(err.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestStandinSite)
#include "test_standin_site.moc"
