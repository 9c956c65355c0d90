// The toolkit operations on the Qt widgets of the main window.

#include "ui/toolkit_qt.h"

#include "actions/clipboard_qt.h"
#include "actions/desktop_open.h"
#include "app/toolkit.h"
#include "ui/busy_pointer.h"
#include "ui/display_text.h"
#include "ui/main_window.h"
#include "ui/native_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Each row keeps its exact bytes here, as a Text moved into the item's data: reading the
// data shares it instead of copying. The text drawn is only a decoding of its start.
constexpr int rowBytesRole = Qt::UserRole;

QListWidget* resultList() {
    MainWindow* current = newestMainWindow();
    return current ? current->列表框1 : nullptr;
}

// The item data that holds a row's bytes; invalid out of range.
QVariant rowData(int32_t index) {
    QListWidget* list = resultList();
    if (list == nullptr || index < 0 || index >= list->count()) {
        return {};
    }
    return list->item(index)->data(rowBytesRole);
}

// The row's bytes inside `data`, or null when it holds none.
const Text* rowBytes(const QVariant& data) {
    return data.metaType() == QMetaType::fromType<Text>()
               ? static_cast<const Text*>(data.constData())
               : nullptr;
}

// The toolkit operations on the newest main window (see ui/main_window.h).
class QtToolkit final : public Toolkit {
public:
    void clearRows() override;
    void addRow(Text text) override;
    int32_t rowCount() override;
    size_t rowLength(int32_t index) override;
    void appendRowText(Text& text, int32_t index) override;
    int32_t selectedRow() override;
    void selectRow(int32_t index) override;
    Text boxText() override;
    void setBoxText(const Text& text) override;
    void caretToEnd() override;
    bool isTicked() override;
    void showError(const Text& text) override;
    void processEvents() override;
    void beginBusy() override { showBusyPointer(); }
    void endBusy() override { hideBusyPointer(); }
    void pause(int32_t milliseconds) override;
    void copyToClipboard(const Text& text) override { putOnClipboard(text); }
    void openWithDesktop(const Text& text) override { openWebAddress(text); }
    [[noreturn]] void endProgram(int32_t code) override {
        std::fflush(nullptr);
        std::_Exit(code);
    }
};

} // namespace

void installQtToolkit() {
    static QtToolkit toolkit;
    installToolkit(&toolkit);
}

void QtToolkit::clearRows() {
    if (QListWidget* list = resultList()) {
        list->clear();
    }
}

void QtToolkit::addRow(Text text) {
    if (QListWidget* list = resultList()) {
        text.resize(textView(text).size());
        auto* item = new QListWidgetItem(listRowString(QByteArrayView(text)));
        // A variant made for a Text takes the row over by a move, not a copy.
        QVariant bytes = QVariant::fromValue(Text());
        bytes.setValue(std::move(text));
        item->setData(rowBytesRole, bytes);
        list->addItem(item);
    }
}

int32_t QtToolkit::rowCount() {
    QListWidget* list = resultList();
    return list != nullptr ? int32_t(list->count()) : 0;
}

size_t QtToolkit::rowLength(int32_t index) {
    const QVariant data = rowData(index);
    const Text* bytes = rowBytes(data);
    return bytes != nullptr ? bytes->size() : 0;
}

void QtToolkit::appendRowText(Text& text, int32_t index) {
    const QVariant data = rowData(index);
    if (const Text* bytes = rowBytes(data)) {
        text += *bytes;
    }
}

int32_t QtToolkit::selectedRow() {
    QListWidget* list = resultList();
    if (list == nullptr) {
        return -1;
    }
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : int32_t(selected.first().row());
}

void QtToolkit::selectRow(int32_t index) {
    QListWidget* list = resultList();
    if (list == nullptr) {
        return;
    }
    const int32_t last = int32_t(list->count()) - 1;
    if (index > last) {
        index = last;
    }
    if (index < -1) {
        index = -1;
    }
    if (index == -1) {
        list->clearSelection();
        list->setCurrentRow(-1, QItemSelectionModel::Clear);
        return;
    }
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    list->scrollToItem(list->item(index));
}

Text QtToolkit::boxText() {
    MainWindow* current = newestMainWindow();
    return current ? current->编辑框1->text().toUtf8().toStdString() : Text();
}

void QtToolkit::setBoxText(const Text& text) {
    if (MainWindow* current = newestMainWindow()) {
        current->编辑框1->setText(displayString(text));
    }
}

void QtToolkit::caretToEnd() {
    if (MainWindow* current = newestMainWindow()) {
        current->编辑框1->deselect();
        current->编辑框1->end(false);
    }
}

bool QtToolkit::isTicked() {
    MainWindow* current = newestMainWindow();
    return current && current->选择框1->isChecked();
}

void QtToolkit::showError(const Text& text) {
    QString message = displayString(text);
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    addOwnFrame(&box);
    clearNativeTitle(&box);
    // Some window managers and compositors leave a new window unfocused; Enter and Esc must
    // reach the box.
    activateWhenShown(&box);
    box.exec();
    // And the keys after it go to the main window, not nowhere.
    MainWindow* current = newestMainWindow();
    if (current && current->isVisible()) {
        current->activateWindow();
    }
}

void QtToolkit::processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtToolkit::pause(int32_t milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}
