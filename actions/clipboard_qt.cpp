#include "actions/clipboard_qt.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

void putOnClipboard(const Text& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return;
    }
    // Raw bytes under text/plain: QClipboard::setText would re-encode them.
    auto* data = new QMimeData();
    const std::string_view bytes = textView(text);
    data->setData(QStringLiteral("text/plain"), QByteArray(bytes.data(), qsizetype(bytes.size())));
    clipboard->setMimeData(data, QClipboard::Clipboard);
}
