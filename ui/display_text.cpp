#include "ui/display_text.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QVarLengthArray>

namespace {

// Long texts are decoded piece by piece, so that deciding how to show a row of many
// megabytes never holds a decoded copy of all of it.
constexpr qsizetype pieceBytes = 64 * 1024;

QByteArrayView upToZero(const Text& text) {
    const std::string_view bytes = textView(text);
    return QByteArrayView(bytes.data(), qsizetype(bytes.size()));
}

// Decodes `bytes` piece by piece with `decoder`, handing each decoded piece to `sink`
// until it returns false.
template <typename Sink>
void decodePieces(QStringDecoder& decoder, QByteArrayView bytes, Sink&& sink) {
    // Most rows are short: their buffer stays on the stack.
    QVarLengthArray<QChar, 512> buffer(decoder.requiredSpace(qMin(pieceBytes, bytes.size())));
    for (qsizetype at = 0; at < bytes.size(); at += pieceBytes) {
        const QByteArrayView piece = bytes.sliced(at, qMin(pieceBytes, bytes.size() - at));
        const QChar* end = decoder.appendToBuffer(buffer.data(), piece);
        if (!sink(QStringView(buffer.data(), end))) {
            return;
        }
    }
}

// The decoder the bytes are shown with: UTF-8 when they are valid UTF-8, GB18030 when
// they decode as that without error, Latin-1 (which takes every byte) otherwise.
QStringDecoder decoderFor(QByteArrayView bytes) {
    if (bytes.isValidUtf8()) {
        return QStringDecoder(QStringDecoder::Utf8);
    }
    QStringDecoder gb18030("GB18030");
    if (gb18030.isValid()) {
        decodePieces(gb18030, bytes, [](QStringView) { return true; });
        // A zero byte after the last piece reveals a character left unfinished there.
        gb18030.decode(QByteArrayView("", 1));
        if (!gb18030.hasError()) {
            return QStringDecoder("GB18030");
        }
    }
    return QStringDecoder(QStringDecoder::Latin1);
}

// Characters that come in runs which may be drawn shortened: blanks move what follows
// without showing anything; invisible characters (format characters such as zero-width
// spaces, and combining marks, which stack on the character before) show nothing and
// take up a place in what is drawn.
enum class RunKind { none, blank, invisible };

RunKind runKind(QChar c) {
    switch (c.category()) {
    case QChar::Separator_Space:
        return RunKind::blank;
    case QChar::Other_Format:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return RunKind::invisible;
    default:
        return c == u'\t' ? RunKind::blank : RunKind::none;
    }
}

// How much a character of a run counts towards its width, in blanks.
int runWidth(QChar c) {
    return c == u'\t' ? 4 : 1;
}

// The character drawn for `c`: a visible picture for every character that breaks or
// moves the line, `c` itself otherwise.
QChar visible(QChar c) {
    const char16_t code = c.unicode();
    if (code < 0x20) {
        return QChar(char16_t(0x2400 + code)); // the control pictures
    }
    if (code == 0x7f) {
        return QChar(char16_t(0x2421));
    }
    if (code == 0x85 || code == 0x2028 || code == 0x2029) {
        return QChar(char16_t(0x2424)); // symbol for newline
    }
    return c;
}

// Builds what the list draws for a row, one decoded character after another.
class ShownRow {
public:
    explicit ShownRow(qsizetype expected) { shown.reserve(qMin(expected, rowDisplayLength)); }

    bool full() const { return shown.size() >= rowDisplayLength; }

    void add(QChar c) {
        const RunKind kind = runKind(c);
        if (kind != currentRun) {
            endRun();
            currentRun = kind;
        }
        if (kind == RunKind::none) {
            shown += visible(c);
            return;
        }
        if (run.size() <= longRun) {
            run += c;
        }
        width += runWidth(c);
    }

    QString finish() {
        endRun();
        if (shown.size() > rowDisplayLength) {
            shown.truncate(rowDisplayLength);
        }
        if (!shown.isEmpty() && shown.back().isHighSurrogate()) {
            shown.chop(1); // half a character cut off at the end
        }
        return std::move(shown);
    }

private:
    static constexpr int longRun = 8;   // wider runs are shortened
    static constexpr int keptWidth = 3; // how much of a shortened run is drawn

    void endRun() {
        if (width > longRun) {
            int keptSoFar = 0;
            qsizetype kept = 0;
            // At least one character, then as many as fit in keptWidth.
            while (kept < run.size() &&
                   (kept == 0 || keptSoFar + runWidth(run[kept]) <= keptWidth)) {
                keptSoFar += runWidth(run[kept]);
                ++kept;
            }
            shown += QStringView(run).first(kept);
            shown += QChar(char16_t(0x2026));
        } else {
            shown += run;
        }
        run.clear();
        width = 0;
    }

    QString shown;
    RunKind currentRun = RunKind::none;
    QString run; // the run not drawn yet, as far as it may be drawn
    qint64 width = 0;
};

} // namespace

QString displayString(const Text& text) {
    const QByteArrayView bytes = upToZero(text);
    return decoderFor(bytes).decode(bytes);
}

QString listRowString(QByteArrayView bytes) {
    QStringDecoder decoder = decoderFor(bytes);
    ShownRow row(bytes.size());
    decodePieces(decoder, bytes, [&row](QStringView piece) {
        for (const QChar c : piece) {
            if (row.full()) {
                return false;
            }
            row.add(c);
        }
        return true;
    });
    return row.finish();
}
