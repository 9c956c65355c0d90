// One click of the real window on a generated page, on Qt's offscreen platform, served
// through a loopback proxy in this process:
//   bench_click sizes N [ticked]     - a page with N size rows
//   bench_click title BYTES [ticked] - a page whose title is BYTES long
//   bench_click plain BYTES [ticked] - a page of BYTES with a short title
// "ticked" ticks "调试输出" first (the dump lands beside this program and is removed).
// Prints one line: seconds from Enter to the rows, the rise of the peak resident memory
// during that, the page's size, the rows, then the slowest of three repaints of the
// window and of three presses on the first row (each press with its repaint), in ms.

#include "app/app_state.h"
#include "app/toolkit.h"
#include "parse/dump_file.h"
#include "parse/site.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>

#include "support/loopback_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atoll(line.c_str() + prefix.size()) * 1024;
        }
    }
    return -1;
}

// Ordinary page text, the same in the filler of a plain page and in a long title.
std::string filler(size_t bytes) {
    static const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit ";
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes) {
        text.append(words, 0, std::min(words.size(), bytes - text.size()));
    }
    return text;
}

std::string makePage(const std::string& kind, size_t amount) {
    const std::string media = "<a href=\"http://media.morvane.test:8080/v/1/1.flv\">1</a>\n";
    if (kind == "sizes") {
        std::string page = "<script>var G_MOVIE_TITLE = 'bench-click';\nvar G_OTHER_DESC='D';\n";
        page.reserve(page.size() + amount * 32);
        for (size_t i = 0; i < amount; ++i) {
            page +=
                "{id:" + std::to_string(i) + ",size:" + std::to_string(1000000 + i) + ",status:1},";
        }
        return page + "</script>\n" + media;
    }
    if (kind == "title") {
        return "<script>var G_MOVIE_TITLE = '" + filler(amount) +
               "';\nvar G_OTHER_DESC='D';\n</script>\n" + media;
    }
    return "<script>var G_MOVIE_TITLE = 'bench-click';\nvar G_OTHER_DESC='D';\n</script>\n<p>" +
           filler(amount) + "</p>\n" + media;
}

// The slowest of three runs of `work`, in ms.
template <typename Work> double slowestOfThree(Work&& work) {
    double slowest = 0;
    for (int i = 0; i < 3; ++i) {
        const Clock::time_point start = Clock::now();
        work();
        slowest = std::max(slowest, millisecondsSince(start));
    }
    return slowest;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_click sizes|title|plain AMOUNT [ticked]\n");
        return 2;
    }
    const std::string kind = argv[1];
    const size_t amount = std::strtoull(argv[2], nullptr, 10);
    const bool ticked = argc > 3 && std::strcmp(argv[3], "ticked") == 0;

    // The page is held once: the server in this process sends it from there, so that the
    // peak memory measured below holds no copy of it on the server's side.
    auto page = std::make_shared<const std::string>(makePage(kind, amount));
    const size_t pageSize = page->size();
    ScriptedReply reply;
    reply.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                  std::to_string(pageSize) + "\r\nConnection: close\r\n\r\n";
    reply.shared = std::move(page);
    LoopbackOptions options;
    options.recordRequests = false;
    LoopbackServer server(options);
    server.setReply(std::move(reply));
    const std::string proxy = server.origin();
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    QApplication application(argc, argv);
    initAppState();
    MainWindow window;
    window.showCentred();
    QApplication::processEvents();
    window.选择框1->setChecked(ticked);
    window.编辑框1->setText(QString::fromLatin1(sitePrefix.data(), qsizetype(sitePrefix.size())) +
                            QStringLiteral("v/1/1.shtml"));
    QApplication::processEvents();

    // The peak is measured from here: the high-water mark is reset to the current size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = statusBytes("VmRSS");
    const Clock::time_point start = Clock::now();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(window.编辑框1, &enter);
    const double seconds = millisecondsSince(start) / 1000;
    const long long rise = statusBytes("VmHWM") - before;
    const int32_t rows = rowCount();

    const double exposeMs = slowestOfThree([&window] { window.repaint(); });
    QListWidget* list = window.列表框1;
    const QPoint firstRow = list->visualItemRect(list->item(0)).center();
    const double pressMs = slowestOfThree([list, firstRow] {
        QMouseEvent press(QEvent::MouseButtonPress, firstRow,
                          list->viewport()->mapToGlobal(firstRow), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, firstRow,
                            list->viewport()->mapToGlobal(firstRow), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        QApplication::sendEvent(list->viewport(), &release);
        list->viewport()->repaint();
    });

    const Text dumpName = rowText(0) + rowText(1) + ".txt";
    if (ticked && dumpName.size() < 4096) {
        ::unlink((programDirectory().value_or("") + "/" + dumpName).c_str());
    }
    std::printf("%.4f %lld %zu %d %.2f %.2f\n", seconds, rise, pageSize, rows, exposeMs, pressMs);
    std::fflush(stdout);
    std::_Exit(0);
}
