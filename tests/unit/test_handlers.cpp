// The handlers over a recording toolkit: what a click, the start-up check, the address
// box's press and the list's two actions do to the window, the clipboard, the opener, the
// dump and the end of the program, with no window system at all. The pages come from a
// loopback server that stands in for the site as the HTTP proxy.

#include "app/app_state.h"
#include "app/handlers.h"
#include "parse/dump_file.h"
#include "parse/site.h"
#include "support/core_test.h"
#include "support/loopback_server.h"
#include "support/recording_toolkit.h"
#include "support/system_proxy.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string pageAddress = std::string(sitePrefix) + "v/66/66861.shtml";

// The bytes of the message for an address outside the site, as the user must see them.
const Text refusal = "您输入的视频地址不正确，请重新输入。\r\n示例：http://v.morvane.test/"
                     "v/66/66861.shtml  ";

std::string page(const std::string& title, const std::string& desc) {
    return "<script>var G_MOVIE_TITLE = '" + title + "';var G_OTHER_DESC='" + desc +
           "';</script>{a:1,size:1024,status:1}{b:2,size:2048,status:1}"
           "<a href=\"http://media.morvane.test:8080/a/one.flv\">1</a>"
           "<a href=\"http://media.morvane.test:8080/a/two.flv\">2</a>"
           "<a href=\"http://media.morvane.test:8080/a/three.flv\">3</a>";
}

// The system's proxy pointed at a loopback server for the life of the value.
class SiteAsProxy {
public:
    explicit SiteAsProxy(std::string body) : proxy(server.origin()) {
        server.setReply({httpResponse(200, body)});
    }
    LoopbackServer server;
    SystemProxy proxy;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct FreshState {
    FreshState() { initAppState(); }
    ~FreshState() { initAppState(); }
};

} // namespace

TEST_CASE("an address outside the site is refused with the message and nothing is fetched") {
    struct Row {
        const char* name;
        Text box;
    };
    const Row rows[] = {
        {"empty box", ""},
        {"another site", "http://www.example.test/v/66/66861.shtml"},
        {"scheme in capitals", "HTTP://v.morvane.test/v/66/66861.shtml"},
        {"leading blank", " http://v.morvane.test/v/66/66861.shtml"},
        {"one byte short of the prefix", "http://v.morvane.test"},
        {"https", "https://v.morvane.test/v/66/66861.shtml"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            FreshState state;
            SiteAsProxy site(page("T", "D"));
            RecordingToolkit toolkit;
            toolkit.rows = {"old 0", "old 1"};
            toolkit.selection = 1;
            toolkit.box = row.box;
            appState.pageText = "page of an earlier click";

            onGetAddressClicked();

            CHECK(toolkit.rows.empty()); // cleared before the check
            CHECK(toolkit.errors == std::vector<Text>{refusal});
            CHECK(toolkit.calls == std::vector<std::string>{"clearRows", "showError"});
            CHECK(site.server.requests().empty());
            CHECK(appState.urlPrefix == row.box.substr(0, 22));
            CHECK(appState.pageText == "page of an earlier click");
        }
    }
}

TEST_CASE("a page gives its rows in order, then row 5 is selected") {
    FreshState state;
    SiteAsProxy site(page("片名", "简介"));
    RecordingToolkit toolkit;
    // The whole box text is fetched, not only its first 22 bytes.
    toolkit.box = pageAddress + "?from=box";

    onGetAddressClicked();

    CHECK(toolkit.rows == std::vector<Text>{"片名", "简介", "1024", "2048",
                                            "http://media.morvane.test:8080/a/one.flv",
                                            "http://media.morvane.test:8080/a/two.flv",
                                            "http://media.morvane.test:8080/a/three.flv"});
    REQUIRE(site.server.requests().size() == 1);
    CHECK(site.server.requests()[0].target == proxiedTarget(pageAddress + "?from=box"));
    CHECK(toolkit.calls.back() == "selectRow 5");
    CHECK(toolkit.selection == 5);
    CHECK(toolkit.errors.empty());
    CHECK(appState.loopCounter == 0);
    CHECK(appState.titleMatches.size() == 1);
    CHECK(appState.sizeMatches.size() == 2);
    CHECK(appState.mediaMatches.size() == 3);
    // The busy pointer covers the fetch and ends before the queued events run.
    const auto at = [&](const std::string& call) {
        return std::find(toolkit.calls.begin(), toolkit.calls.end(), call) - toolkit.calls.begin();
    };
    CHECK(at("beginBusy") < at("endBusy"));
    CHECK(at("endBusy") < at("processEvents"));
    CHECK(at("processEvents") < at("addRow"));
}

TEST_CASE("a page that cannot be fetched gives two empty rows and the selection of the last") {
    FreshState state;
    RefusingPort refusing;
    RecordingToolkit toolkit;
    toolkit.box = pageAddress;

    {
        const SystemProxy proxy(refusing.origin());
        onGetAddressClicked();
    }

    CHECK(toolkit.rows == std::vector<Text>{"", ""});
    CHECK(toolkit.calls.back() == "selectRow 5");
    CHECK(toolkit.selection == 1); // beyond the last row selects the last
    CHECK(toolkit.errors.empty());
    CHECK(appState.pageText.empty());
}

TEST_CASE("a click among the queued events runs nested, and its rows come first") {
    FreshState state;
    SiteAsProxy site(page("T", "D"));
    RecordingToolkit toolkit;
    toolkit.box = pageAddress;
    toolkit.queuedEvents = [] { onGetAddressClicked(); };

    onGetAddressClicked();

    // The nested click cleared the list (empty then) and added its seven rows; the outer
    // click's rows follow them, and each click selected row 5 as it ended.
    REQUIRE(toolkit.rows.size() == 14);
    for (size_t i = 0; i < 7; ++i) {
        CHECK(toolkit.rows[i] == toolkit.rows[i + 7]);
    }
    CHECK(toolkit.rows[0] == "T");
    CHECK(site.server.requests().size() == 2);
    CHECK(std::count(toolkit.calls.begin(), toolkit.calls.end(), "selectRow 5") == 2);
    CHECK(std::count(toolkit.calls.begin(), toolkit.calls.end(), "clearRows") == 2);
    CHECK(toolkit.selection == 5);
}

TEST_CASE("the dump, ticked and not") {
    FreshState state;
    const std::optional<Text> folder = programDirectory();
    REQUIRE(folder);
    // A title and description no other test uses, so the file is this case's own.
    const std::string title = "handlers-" + std::to_string(std::random_device()()) + "-标题";
    const std::string desc = "简介";
    const std::filesystem::path file = pathFromBytes(*folder + "/" + title + desc + ".txt");
    std::filesystem::remove(file);
    SiteAsProxy site(page(title, desc));
    RecordingToolkit toolkit;
    toolkit.box = pageAddress;

    SUBCASE("ticked: title and description on line one, every later row on its own") {
        toolkit.ticked = true;
        onGetAddressClicked();
        const std::string expected = title + desc +
                                     "\r\n1024\r\n2048\r\n"
                                     "http://media.morvane.test:8080/a/one.flv\r\n"
                                     "http://media.morvane.test:8080/a/two.flv\r\n"
                                     "http://media.morvane.test:8080/a/three.flv\r\n";
        CHECK(readFile(file) == expected);
        CHECK(appState.dumpText == expected);
        // Written before the selection is set.
        CHECK(toolkit.calls.back() == "selectRow 5");

        // A second click replaces the file's content instead of adding to it.
        onGetAddressClicked();
        CHECK(readFile(file) == expected);
    }
    SUBCASE("not ticked: no file, and the last dump's text stays") {
        appState.dumpText = "earlier dump";
        onGetAddressClicked();
        CHECK_FALSE(std::filesystem::exists(file));
        CHECK(appState.dumpText == "earlier dump");
    }
    std::filesystem::remove(file);
}

TEST_CASE("the start-up check") {
    FreshState state;
    RecordingToolkit toolkit;
    int releases = 0;
    static int* releaseCount = nullptr;
    releaseCount = &releases;
    setReleaseObserver([] { ++*releaseCount; });
    SystemProxy proxy;

    SUBCASE("reachable, whatever the status: the caret goes to the end of the box") {
        LoopbackServer probe;
        probe.setReply({httpResponse(404, "not here")});
        proxy.set(probe.origin());
        onWindowCreated();
        CHECK(toolkit.calls == std::vector<std::string>{"caretToEnd"});
        REQUIRE(probe.requests().size() == 1);
        CHECK(probe.requests()[0].header("User-Agent") == "test");
        CHECK(releases == 0);
    }
    SUBCASE("unreachable: the message, three seconds, then the end with 0") {
        RefusingPort refusing;
        proxy.set(refusing.origin());
        int code = -1;
        try {
            onWindowCreated();
        } catch (const ProgramEnded& ended) {
            code = ended.code;
        }
        CHECK(code == 0);
        CHECK(toolkit.errors == std::vector<Text>{"网络连接失败! 为了避免出错,程序即将退出。"});
        CHECK(toolkit.calls == std::vector<std::string>{"showError", "pause 3000", "endProgram 0"});
        CHECK(releases == 1); // the state went before the program ended
    }
    setReleaseObserver(nullptr);
}

TEST_CASE("the list's actions hand on the selected row's exact bytes") {
    RecordingToolkit toolkit;
    // A GBK row: its bytes must arrive unconverted.
    const Text gbk = "\xca\xd3\xc6\xb5 title";
    toolkit.rows = {gbk, "desc", "http://media.morvane.test:8080/a/one.flv"};

    SUBCASE("double-click copies, right press opens") {
        toolkit.selection = 0;
        onResultDoubleClicked();
        toolkit.selection = 2;
        onResultRightPressed(3, 4, 1);
        CHECK(toolkit.clipboard == std::vector<Text>{gbk});
        CHECK(toolkit.opened == std::vector<Text>{"http://media.morvane.test:8080/a/one.flv"});
    }
    SUBCASE("with no row selected both hand on an empty text") {
        toolkit.selection = -1;
        onResultDoubleClicked();
        onResultRightPressed(0, 0, 0);
        CHECK(toolkit.clipboard == std::vector<Text>{""});
        CHECK(toolkit.opened == std::vector<Text>{""});
    }
}

TEST_CASE("a left press on the address box empties it") {
    RecordingToolkit toolkit;
    toolkit.box = pageAddress;
    onAddressBoxPressed(10, 5, 0);
    CHECK(toolkit.box.empty());
    CHECK(toolkit.calls == std::vector<std::string>{"setBoxText"});
}

TEST_CASE("with no toolkit installed the operations read nothing and do nothing") {
    installToolkit(nullptr);
    CHECK(rowCount() == 0);
    CHECK(rowText(0).empty());
    CHECK(selectedRow() == -1);
    CHECK(boxText().empty());
    CHECK_FALSE(isTicked());
    clearRows();
    addRow("x");
    showError("nobody sees this");
    CHECK(rowCount() == 0);
}
