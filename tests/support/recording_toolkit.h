#pragma once
// A toolkit without any window system for the handlers' tests: it keeps the list, the
// address box and the check box as plain values, records every operation in the order the
// handlers call it, and ends the program by throwing ProgramEnded instead of ending the
// test process.

#include "app/toolkit.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProgramEnded {
    int32_t code;
};

class RecordingToolkit final : public Toolkit {
public:
    RecordingToolkit() { installToolkit(this); }
    ~RecordingToolkit() override { installToolkit(nullptr); }
    RecordingToolkit(const RecordingToolkit&) = delete;
    RecordingToolkit& operator=(const RecordingToolkit&) = delete;

    // The window's state.
    std::vector<Text> rows;
    int32_t selection = -1;
    Text box;
    bool ticked = false;

    // What the handlers did, in order: "clearRows", "addRow", "selectRow 5", "showError",
    // "processEvents", "beginBusy", "endBusy", "pause 3000", "caretToEnd", "setBoxText",
    // "copyToClipboard", "openWithDesktop", "endProgram 0".
    std::vector<std::string> calls;
    std::vector<Text> errors;    // the texts of the error boxes
    std::vector<Text> clipboard; // every text copied
    std::vector<Text> opened;    // every text handed to the opener
    // Runs inside processEvents, as events that queued up during a fetch would.
    std::function<void()> queuedEvents;

    void clearRows() override {
        calls.emplace_back("clearRows");
        rows.clear();
        selection = -1;
    }
    void addRow(Text text) override {
        calls.emplace_back("addRow");
        text.resize(textView(text).size());
        rows.push_back(std::move(text));
    }
    int32_t rowCount() override { return static_cast<int32_t>(rows.size()); }
    size_t rowLength(int32_t index) override { return inRange(index) ? rows[index].size() : 0; }
    void appendRowText(Text& text, int32_t index) override {
        if (inRange(index)) {
            text += rows[index];
        }
    }
    int32_t selectedRow() override { return selection; }
    void selectRow(int32_t index) override {
        calls.push_back("selectRow " + std::to_string(index));
        const int32_t last = rowCount() - 1;
        selection = index > last ? last : (index < -1 ? -1 : index);
    }
    Text boxText() override { return box; }
    void setBoxText(const Text& text) override {
        calls.emplace_back("setBoxText");
        box = text;
    }
    void caretToEnd() override { calls.emplace_back("caretToEnd"); }
    bool isTicked() override { return ticked; }
    void showError(const Text& text) override {
        calls.emplace_back("showError");
        errors.push_back(text);
    }
    void processEvents() override {
        calls.emplace_back("processEvents");
        if (queuedEvents) {
            const std::function<void()> events = std::exchange(queuedEvents, nullptr);
            events();
        }
    }
    void beginBusy() override { calls.emplace_back("beginBusy"); }
    void endBusy() override { calls.emplace_back("endBusy"); }
    void pause(int32_t milliseconds) override {
        calls.push_back("pause " + std::to_string(milliseconds));
    }
    void copyToClipboard(const Text& text) override {
        calls.emplace_back("copyToClipboard");
        clipboard.push_back(text);
    }
    void openWithDesktop(const Text& text) override {
        calls.emplace_back("openWithDesktop");
        opened.push_back(text);
    }
    [[noreturn]] void endProgram(int32_t code) override {
        calls.push_back("endProgram " + std::to_string(code));
        throw ProgramEnded{code};
    }

private:
    bool inRange(int32_t index) const {
        return index >= 0 && static_cast<size_t>(index) < rows.size();
    }
};
