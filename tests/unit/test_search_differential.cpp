// searchAll against the plain search: for an expression compiled with a declared shape
// (the page patterns' shapes in page_patterns.h, and a few more), searchAll hands the
// engine only the range where the next match must lie. Over many generated pages every
// match (every span of every group) must equal what the plain loop - searchAll without
// the shape, the engine searching the whole rest of the text each time - gives, wherever
// that plain loop finishes without the engine giving up. This is what shows that each
// declared shape describes its text.

#include "parse/page_patterns.h"
#include "parse/pattern.h"
#include "parse/result_rows.h"
#include "tests/support/reference_rows.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTest>

#include <cstdint>
#include <random>
#include <string>

namespace {

Text toText(const QByteArray& bytes) {
    return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// "start:length:matched" for every span, spans joined by ",", matches by ";".
std::string describe(const MatchList& matches) {
    std::string out;
    for (const Match& match : matches) {
        if (!out.empty()) {
            out += ';';
        }
        for (std::size_t k = 0; k < match.size(); ++k) {
            if (k > 0) {
                out += ',';
            }
            out += std::to_string(match[k].start) + ':' + std::to_string(match[k].length) + ':' +
                   std::to_string(match[k].matched);
        }
    }
    return out;
}

struct PlainResult {
    MatchList matches;
    bool gaveUp = false;
};

// The all-matches loop with no narrowing at all: searchAll of the same expression without
// its shape, where the engine searches from the end of the previous match to the end of
// the text, until it finds nothing or gives up.
PlainResult plainSearch(const Pattern& pattern, const Text& text) {
    Pattern plain = pattern;
    plain.shape.reset();
    PlainResult result;
    bool finished = false;
    result.matches = searchAll(plain, text, &finished);
    result.gaveUp = !finished;
    return result;
}

// The four page patterns as the program compiles them, with their declared shapes; any
// other text without a shape.
Pattern compiled(const Text& patternText) {
    const PagePatterns page = compilePagePatterns();
    for (const Pattern* pattern : {&page.title, &page.desc, &page.size, &page.media}) {
        if (pattern->expression->str() == patternText) {
            return *pattern;
        }
    }
    Pattern pattern;
    if (!compilePattern(pattern, patternText)) {
        qFatal("pattern refused: %s", patternText.c_str());
    }
    return pattern;
}

// A shape written "opener|fixed body|opt or -|closer".
DeclaredShape declaredShape(const QByteArray& shapeText) {
    const QList<QByteArray> parts = shapeText.split('|');
    if (parts.size() != 4) {
        qFatal("bad shape: %s", shapeText.constData());
    }
    return {parts[0].toStdString(), std::size_t(parts[1].toUInt()), parts[2] == "opt",
            parts[3].toStdString()};
}

// The text with the shape written as above.
Pattern compiled(const Text& patternText, const QByteArray& shapeText) {
    Pattern pattern;
    if (!compilePattern(pattern, patternText, declaredShape(shapeText))) {
        qFatal("pattern refused: %s", patternText.c_str());
    }
    return pattern;
}

// "opener|wildcard mask|fixed body|optional first|closer", or "none".
QByteArray shapeSummary(const Pattern& pattern) {
    if (!pattern.shape) {
        return "none";
    }
    const SearchShape& shape = *pattern.shape;
    QByteArray mask;
    for (const char wildcard : shape.wildcards) {
        mask += wildcard != '\0' ? '1' : '0';
    }
    return QByteArray::fromStdString(shape.opener) + '|' + mask + '|' +
           QByteArray::number(qulonglong(shape.fixedBody)) + '|' +
           (shape.optionalFirst ? "opt" : "-") + '|' + QByteArray::fromStdString(shape.closer);
}

// A page made of random pieces: the given fragments (openers, closers, their near
// misses), single bytes, line breaks, zero-free binary runs and plain words.
Text generatedPage(std::mt19937& random, const QList<QByteArray>& fragments) {
    std::uniform_int_distribution<int> lengthOf(0, 700);
    std::uniform_int_distribution<int> kindOf(0, 9);
    std::uniform_int_distribution<int> byteOf(1, 255);
    std::uniform_int_distribution<int> shortRun(1, 8);
    std::uniform_int_distribution<qsizetype> fragmentOf(0, fragments.size() - 1);
    const char* const breaks[] = {"\n", "\r\n", "\r", "\f"};
    const char* const words[] = {"var ", "size", ",", ":", "'", ";", "http://", "status", " "};

    const auto length = static_cast<std::size_t>(lengthOf(random));
    Text page;
    while (page.size() < length) {
        const int kind = kindOf(random);
        if (kind < 4) {
            page += fragments[fragmentOf(random)].toStdString();
        } else if (kind == 4) {
            page += static_cast<char>(byteOf(random));
        } else if (kind == 5) {
            page += breaks[std::uniform_int_distribution<int>(0, 3)(random)];
        } else if (kind == 6) {
            for (int n = shortRun(random); n > 0; --n) {
                page += static_cast<char>(byteOf(random));
            }
        } else if (kind == 7) {
            page += words[std::uniform_int_distribution<int>(0, 8)(random)];
        } else {
            for (int n = shortRun(random); n > 0; --n) {
                page += static_cast<char>('a' + std::uniform_int_distribution<int>(0, 25)(random));
            }
        }
    }
    return page;
}

} // namespace

class TestSearchDifferential : public QObject {
    Q_OBJECT

private slots:
    void declaredShapes_data();
    void declaredShapes();
    void generatedPages_data();
    void generatedPages();
    void fixturePages();
    void closerAfterARunOfItsFirstByte();
    void engineGivesUpOnThePlainSearch_data();
    void engineGivesUpOnThePlainSearch();
};

void TestSearchDifferential::declaredShapes_data() {
    QTest::addColumn<QByteArray>("patternText");
    QTest::addColumn<QByteArray>("declared"); // empty: a page pattern or no declaration
    QTest::addColumn<QByteArray>("shape");

    // The four page patterns must all be searched through their shape.
    QTest::newRow("title") << QByteArray(titlePatternText) << QByteArray()
                           << QByteArray("var G_MOVIE_TITLE = '|000000000000000000000|0|-|';");
    QTest::newRow("description") << QByteArray(descPatternText) << QByteArray()
                                 << QByteArray("var G_OTHER_DESC='|000000000000000000|0|-|';");
    QTest::newRow("size") << QByteArray(sizePatternText) << QByteArray()
                          << QByteArray(",size:|000000|0|opt|,status:1");
    QTest::newRow("media") << QByteArray::fromStdString(mediaPatternText()) << QByteArray()
                           << QByteArray("http://media.morvane.test:8080/|"
                                         "0000000000001000000010000000000|1|-|flv");
    QTest::newRow("opener starting with any byte")
        << QByteArray(".k(.*?)k") << QByteArray(".k|0|-|k") << QByteArray(".k|10|0|-|k");
    // Without a declaration there is no shape, whatever the text.
    QTest::newRow("undeclared") << QByteArray("a(.*?)b") << QByteArray() << QByteArray("none");
    // Declarations that cannot describe their text are refused.
    QTest::newRow("text without a lazy repeat")
        << QByteArray("a(.*)b") << QByteArray("a|0|-|b") << QByteArray("refused");
    QTest::newRow("opener without a literal byte")
        << QByteArray("..(.*?)b") << QByteArray("..|0|-|b") << QByteArray("refused");
    QTest::newRow("no closer") << QByteArray("a(.*?)") << QByteArray("a|0|-|")
                               << QByteArray("refused");
}

void TestSearchDifferential::declaredShapes() {
    QFETCH(QByteArray, patternText);
    QFETCH(QByteArray, declared);
    QFETCH(QByteArray, shape);

    if (shape == "refused") {
        Pattern held;
        QVERIFY(compilePattern(held, "held"));
        QVERIFY(!compilePattern(held, toText(patternText), declaredShape(declared)));
        QCOMPARE(held.expression->str(), std::string("held")); // left as it was
        QVERIFY(!held.shape);
        return;
    }
    Pattern pattern = declared.isEmpty() ? compiled(toText(patternText))
                                         : compiled(toText(patternText), declared);
    QCOMPARE(shapeSummary(pattern), shape);

    // Compiling a text without a declaration drops the shape of the text before it.
    QVERIFY(compilePattern(pattern, "x|y"));
    QVERIFY(!pattern.shape);
}

void TestSearchDifferential::generatedPages_data() {
    QTest::addColumn<QByteArray>("patternText");
    QTest::addColumn<QList<QByteArray>>("fragments");
    QTest::addColumn<QByteArray>("declared"); // empty for the page patterns

    const QByteArray media = QByteArray::fromStdString(mediaPatternText());
    const QByteArray host = "http://media.morvane.test:8080/";
    QTest::newRow("title")
        << QByteArray(titlePatternText)
        << QList<QByteArray>{"var G_MOVIE_TITLE = '",   "var G_MOVIE_TITLE='", "';", "'", ";",
                             "var G_MOVIE_TITLE = ''';"}
        << QByteArray();
    // A two-byte closer is looked for by its first byte; where that byte comes in long
    // runs the search changes its way part of the way through a page.
    QTest::newRow("title with runs of the closer's first byte")
        << QByteArray(titlePatternText)
        << QList<QByteArray>{"var G_MOVIE_TITLE = '",   "';", "'", ";", QByteArray(40, '\''),
                             QByteArray(40, '\'') + ';'}
        << QByteArray();
    QTest::newRow("description") << QByteArray(descPatternText)
                                 << QList<QByteArray>{"var G_OTHER_DESC='", "var G_OTHER_DESC = '",
                                                      "';", "'", ";"}
                                 << QByteArray();
    QTest::newRow("size")
        << QByteArray(sizePatternText)
        << QList<QByteArray>{",size:",           ",status:1", ",status:2", ",size:,status:1",
                             ",size:1,status:1", ",status:",  ",size"}
        << QByteArray();
    QTest::newRow("media") << media
                           << QList<QByteArray>{host,
                                                host + "flv",
                                                host + "xflv",
                                                "http://media-morvane_test:8080/",
                                                "http://media.morvane.tesx:8080/",
                                                "http://media.morvane.test:8080",
                                                "flv",
                                                ".flv",
                                                "FLV",
                                                "fl",
                                                "lv"}
                           << QByteArray();
    // Small alphabets, so that openers, closers and their overlaps meet often.
    QTest::newRow("closer equal to opener")
        << QByteArray("ab(.*?)ab") << QList<QByteArray>{"a", "b", "ab", "aab", "abab"}
        << QByteArray("ab|0|-|ab");
    QTest::newRow("any byte in opener, optional first, overlapping closer")
        << QByteArray("a.a(.?.*?)aa") << QList<QByteArray>{"a", "aa", "aXa", "aaa", "b"}
        << QByteArray("a.a|0|opt|aa");
    QTest::newRow("two fixed body bytes")
        << QByteArray("(x.*?..y)") << QList<QByteArray>{"x", "y", "xy", "xxy", "xyy"}
        << QByteArray("x|2|-|y");
    QTest::newRow("opener starting with any byte")
        << QByteArray(".k(.*?)k") << QList<QByteArray>{"k", "kk", "kkk", "\nk"}
        << QByteArray(".k|0|-|k");
    QTest::newRow("optional first, closer inside opener")
        << QByteArray("zz(.?.*?)z") << QList<QByteArray>{"z", "zz", "zzz", "zaz"}
        << QByteArray("zz|0|opt|z");
}

void TestSearchDifferential::generatedPages() {
    QFETCH(QByteArray, patternText);
    QFETCH(QList<QByteArray>, fragments);
    QFETCH(QByteArray, declared);

    const Pattern pattern = declared.isEmpty() ? compiled(toText(patternText))
                                               : compiled(toText(patternText), declared);
    QVERIFY2(pattern.shape, "the pattern must take the narrowed search");

    std::mt19937 random(20240611u);
    constexpr int pageCount = 2500;
    int pagesWithMatches = 0;
    int pagesWithSeveral = 0;
    for (int n = 0; n < pageCount; ++n) {
        const Text page = generatedPage(random, fragments);
        const PlainResult plain = plainSearch(pattern, page);
        const MatchList narrowed = searchAll(pattern, page);
        const QByteArray where = "page " + QByteArray::number(n) + ": " +
                                 QByteArray::fromStdString(page).toPercentEncoding();
        if (plain.gaveUp) {
            // Where the engine gave up, the narrowed search keeps at least what it found.
            QVERIFY2(narrowed.size() >= plain.matches.size(), where.constData());
            const MatchList head(narrowed.begin(),
                                 narrowed.begin() + static_cast<long>(plain.matches.size()));
            QCOMPARE(describe(head), describe(plain.matches));
        } else {
            if (describe(narrowed) != describe(plain.matches)) {
                qWarning("%s", where.constData());
            }
            QCOMPARE(describe(narrowed), describe(plain.matches));
        }
        pagesWithMatches += plain.matches.empty() ? 0 : 1;
        pagesWithSeveral += plain.matches.size() > 1 ? 1 : 0;
    }
    // The generated pages must really exercise matching, not only its absence.
    QVERIFY2(pagesWithMatches > pageCount / 10, QByteArray::number(pagesWithMatches).constData());
    QVERIFY2(pagesWithSeveral > pageCount / 50, QByteArray::number(pagesWithSeveral).constData());
}

void TestSearchDifferential::fixturePages() {
    const QDir dir(QStringLiteral(MORVANE_FIXTURES_DIR "/pages"));
    const QStringList pages = dir.entryList({QStringLiteral("*.page")}, QDir::Files);
    QVERIFY(!pages.isEmpty());
    const QList<Text> patternTexts = {titlePatternText, descPatternText, sizePatternText,
                                      mediaPatternText()};
    for (const QString& name : pages) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Text page = toText(file.readAll());
        for (const Text& patternText : patternTexts) {
            const Pattern pattern = compiled(patternText);
            const PlainResult plain = plainSearch(pattern, page);
            QVERIFY(!plain.gaveUp);
            QCOMPARE(describe(searchAll(pattern, page)), describe(plain.matches));
        }
        // The rows the program builds from its search, against the page read by hand.
        const PageMatches found = searchPage(compilePagePatterns(), page);
        QVERIFY(found.finished);
        QList<QByteArray> rows;
        for (const ResultRow& row : resultRows(page, found)) {
            rows << QByteArray::fromStdString(row.text);
        }
        QList<QByteArray> byHand;
        for (const std::string& row : reference::pageRows(page)) {
            byHand << QByteArray::fromStdString(row);
        }
        QCOMPARE(rows, byHand);
    }
}

void TestSearchDifferential::closerAfterARunOfItsFirstByte() {
    // Titles of apostrophes of every length up to far past the point where the search
    // for "';" changes its way, after title text of a few lengths without any: the pair
    // must be found wherever the run ends, including right where the change happens.
    const Pattern pattern = compiled(titlePatternText);
    for (const std::size_t plainBytes : {0, 1, 31, 500, 4000}) {
        for (std::size_t run = 0; run <= 400; ++run) {
            const Text page = "var G_MOVIE_TITLE = '" + Text(plainBytes, 'x') + Text(run, '\'') +
                              "';var G_MOVIE_TITLE = '" + Text(run, '\'') + "';";
            const PlainResult plain = plainSearch(pattern, page);
            QVERIFY(!plain.gaveUp);
            QCOMPARE(plain.matches.size(), std::size_t{2});
            const QByteArray where = QByteArray::number(qulonglong(plainBytes)) + " bytes, " +
                                     QByteArray::number(qulonglong(run)) + " apostrophes";
            QVERIFY2(describe(searchAll(pattern, page)) == describe(plain.matches),
                     where.constData());
        }
    }
}

void TestSearchDifferential::engineGivesUpOnThePlainSearch_data() {
    QTest::addColumn<QByteArray>("patternText");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("filler");
    QTest::addColumn<QByteArray>("lastMatch");
    QTest::addColumn<bool>("finishes"); // what searchAll with the shape reports

    // Size fragments with no ",status:1" after them, behind two whole ones: from every
    // later ",size:" the plain search runs to the end of the text twice, and the engine
    // stops at its complexity bound. The narrowed search finds the same two and stops.
    QTest::newRow("shaped: sizes without status 1")
        << QByteArray(sizePatternText) << QByteArray("{a:1,size:10,status:1}{a:2,size:20,status:1}")
        << QByteArray("{b:3,size:30,status:2}") << QByteArray(",size:20,status:1") << true;
    // An expression without the shape takes the plain loop, and keeps what the engine
    // found before it gave up.
    QTest::newRow("unshaped: alternation") << QByteArray("x(.*?)y|q") << QByteArray("q-q-")
                                           << QByteArray("x ") << QByteArray("q") << false;
}

void TestSearchDifferential::engineGivesUpOnThePlainSearch() {
    QFETCH(QByteArray, patternText);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, filler);
    QFETCH(QByteArray, lastMatch);
    QFETCH(bool, finishes);

    Text page = toText(head);
    while (page.size() < 128 * 1024) {
        page += toText(filler);
    }
    const Pattern pattern = compiled(toText(patternText));
    const PlainResult plain = plainSearch(pattern, page);
    QVERIFY2(plain.gaveUp, "the engine finished the plain search instead of giving up");

    bool finished = !finishes;
    const MatchList matches = searchAll(pattern, page, &finished);
    QCOMPARE(finished, finishes);
    QCOMPARE(describe(matches), describe(plain.matches));
    QCOMPARE(matches.size(), std::size_t{2});
    QCOMPARE(matchText(matches[1], page), toText(lastMatch));
}

QTEST_GUILESS_MAIN(TestSearchDifferential)
#include "test_search_differential.moc"
