// The operations the handlers call, each handed to the installed toolkit.

#include "app/toolkit.h"

namespace {
Toolkit* current = nullptr;
} // namespace

void installToolkit(Toolkit* toolkit) {
    current = toolkit;
}

Toolkit* installedToolkit() {
    return current;
}

void clearRows() {
    if (current != nullptr) {
        current->clearRows();
    }
}

void addRow(Text text) {
    if (current != nullptr) {
        current->addRow(std::move(text));
    }
}

int32_t rowCount() {
    return current != nullptr ? current->rowCount() : 0;
}

Text rowText(int32_t index) {
    Text text;
    appendRowText(text, index);
    return text;
}

size_t rowLength(int32_t index) {
    return current != nullptr ? current->rowLength(index) : 0;
}

void appendRowText(Text& text, int32_t index) {
    if (current != nullptr) {
        current->appendRowText(text, index);
    }
}

int32_t selectedRow() {
    return current != nullptr ? current->selectedRow() : -1;
}

void selectRow(int32_t index) {
    if (current != nullptr) {
        current->selectRow(index);
    }
}

Text boxText() {
    return current != nullptr ? current->boxText() : Text();
}

void setBoxText(const Text& text) {
    if (current != nullptr) {
        current->setBoxText(text);
    }
}

void caretToEnd() {
    if (current != nullptr) {
        current->caretToEnd();
    }
}

bool isTicked() {
    return current != nullptr && current->isTicked();
}

void showError(const Text& text) {
    if (current != nullptr) {
        current->showError(text);
    }
}

void processEvents() {
    if (current != nullptr) {
        current->processEvents();
    }
}

void beginBusy() {
    if (current != nullptr) {
        current->beginBusy();
    }
}

void endBusy() {
    if (current != nullptr) {
        current->endBusy();
    }
}

void pause(int32_t milliseconds) {
    if (current != nullptr) {
        current->pause(milliseconds);
    }
}

void copyToClipboard(const Text& text) {
    if (current != nullptr) {
        current->copyToClipboard(text);
    }
}

void openWithDesktop(const Text& text) {
    if (current != nullptr) {
        current->openWithDesktop(text);
    }
}
